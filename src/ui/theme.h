#pragma once
// The window's look: one font per (size, weight) that a text style uses, the
// dark theme with the window's palette, and sizes in points scaled to pixels
// by the monitor's content scale.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/palette.h"

struct ImFont;
struct ImVec4;

namespace hv {

enum class TextStyle {
  Title,
  Subtitle,
  SectionHeading,
  RowLabel,
  RowValue,
  TileCaption,
  TileValue,
  FactsLabel,
  FactsValue,
  Counter,
  StateWord,
  Marker,
  TaskText,  // task label, detail and elapsed time
  Note,      // notes, "Finished in", the disclosure footer
  Body,      // introduction, resolution lines, status lines, "GPU: ..." line
  Strong,    // buttons and the disclosure statement
  DisclosureKey,
  DisclosureValue,
  Count,
};

enum class Face { Regular, Bold, Mono };

struct FontKey {
  float points = 15;
  Face face = Face::Regular;
  friend bool operator==(const FontKey&, const FontKey&) = default;
};

FontKey font_key(TextStyle style);

// One face's TrueType file: its bytes, empty when they cannot be had, and
// where they were looked for.
struct FontFile {
  std::string origin;
  std::vector<char> bytes;
};

// The name of a face's DejaVu file, "DejaVuSans.ttf" and so on.
const char* font_file_name(Face face);

// The DejaVu file of a face in `folder` (which ends in a separator).
FontFile font_in_folder(const std::string& folder, Face face);

// The program's own fonts: the system's DejaVu files on Linux; on Windows,
// which has none, copies built into the executable.
FontFile program_font(Face face);

// The toolkit's fonts for every text style, loaded once from the DejaVu
// files. A file that cannot be had gives the toolkit's built-in font for its
// styles, said once on standard error.
class WindowFonts {
 public:
  // Adds the fonts to the current toolkit context's atlas; `scale` turns
  // points into pixels.
  explicit WindowFonts(float scale, const std::function<FontFile(Face)>& source = program_font);
  WindowFonts(const WindowFonts&) = delete;
  WindowFonts& operator=(const WindowFonts&) = delete;

  ImFont* font(TextStyle style) const { return by_style_[static_cast<size_t>(style)]; }

 private:
  std::vector<std::vector<char>> files_;  // the atlas reads these when it builds
  std::array<ImFont*, static_cast<size_t>(TextStyle::Count)> by_style_{};
};

// The dark theme with the window's palette, spacing and corner radii, in pixels.
void apply_theme(float scale);

ImVec4 to_imgui(Rgb c, float alpha = 1.0f);

}  // namespace hv
