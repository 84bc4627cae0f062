#include "ui/theme.h"

namespace hv {

// Installed with the program's package (fonts-dejavu-core).
FontFile program_font(Face face) { return font_in_folder("/usr/share/fonts/truetype/dejavu/", face); }

}  // namespace hv
