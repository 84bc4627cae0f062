// The inventory document as PowerShell writes it on a localised system: in
// UTF-8 when the script's first line takes, else in the console's OEM code
// page. Either must read as the same texts.
#include <gtest/gtest.h>

#include <string>

#include "facts/hardware_capture.h"
#include "platform/windows/win32.h"

namespace hv {
namespace {

// Puts the texts between the quotes byte for byte, with no JSON escaping, so a case must not
// contain a quote or a backslash. The bytes may be in any encoding.
std::string document(std::string_view board, std::string_view disk) {
  return "{\"baseboard\":{\"Manufacturer\":\"" + std::string(board) +
         "\",\"Product\":\"X570\"},\"memory\":[],\"disk\":{\"Model\":\"" + std::string(disk) +
         "\",\"Size\":256000000000}}\r\n";
}

TEST(CaptureOutput, OemCodePagesAndUtf8ReadAlike) {
  struct Case {
    const char* what;
    unsigned code_page;
    std::string board_bytes, disk_bytes;
    std::string board, disk;  // UTF-8
  };
  // The row with UTF-8 bytes is given code page 866 on purpose: text that is valid UTF-8 must be
  // kept and not converted. Some literals are split, as in "\x9A" "ber", because b and e would be
  // read as further hex digits.
  const Case cases[] = {
      {"Russian, 866", 866, "\x8A\xAE\xE0\xAF\xAE\xE0\xA0\xE6\xA8\xEF \x8C\xA0\xA9\xAA\xE0\xAE\xE1\xAE\xE4\xE2",
       "\xA4\xA8\xE1\xAA",
       "\xD0\x9A\xD0\xBE\xD1\x80\xD0\xBF\xD0\xBE\xD1\x80\xD0\xB0\xD1\x86\xD0\xB8\xD1\x8F "
       "\xD0\x9C\xD0\xB0\xD0\xB9\xD0\xBA\xD1\x80\xD0\xBE\xD1\x81\xD0\xBE\xD1\x84\xD1\x82",
       "\xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA"},
      {"Greek, 737", 737, "\x8F\xA2\x98\xA1\xE2\xAB\x98 \x80\x91\x93\x91", "\x83\xE5\xA9\xA1\xA6\xAA",
       "\xCE\xA0\xCE\xBB\xCE\xB1\xCE\xBA\xCE\xAD\xCF\x84\xCE\xB1 \xCE\x91\xCE\xA3\xCE\xA5\xCE\xA3",
       "\xCE\x94\xCE\xAF\xCF\x83\xCE\xBA\xCE\xBF\xCF\x82"},
      {"Turkish, 857", 857, "\x98\x9Flemci Kart\x8D", "Sabit Disk\x98 \xA7\x81\x9F",
       "\xC4\xB0\xC5\x9Flemci Kart\xC4\xB1", "Sabit Disk\xC4\xB0 \xC4\x9F\xC3\xBC\xC5\x9F"},
      {"Western European, 850", 850, "Carte m\x8Are", "\x9A" "ber",
       "Carte m\xC3\xA8re", "\xC3\x9C" "ber"},
      {"UTF-8, as the script asks", 866, "\xC4\xB0\xC5\x9Flemci", "\xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA",
       "\xC4\xB0\xC5\x9Flemci", "\xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA"},
      {"ASCII in any code page", 737, "ASUSTeK", "WD Blue", "ASUSTeK", "WD Blue"},
  };
  for (const Case& c : cases) {
    const std::string bytes = document(c.board_bytes, c.disk_bytes);
    // Each document is read with and without a byte order mark. In the OEM rows the mark stands
    // before bytes that are not UTF-8, so the mark alone must not decide the encoding.
    for (const std::string& output : {bytes, "\xEF\xBB\xBF" + bytes}) {
      const WmiCapture w = capture_from_output(platform::win32::console_output_to_utf8(output, c.code_page));
      EXPECT_EQ(w.error, "") << c.what;
      EXPECT_EQ(w.board_manufacturer, c.board) << c.what;
      EXPECT_EQ(w.disk_model, c.disk) << c.what;
      // Disk sizes use decimal units: 256000000000 bytes are 256 GB, where binary units would give
      // 238.
      EXPECT_EQ(w.disk_gb, 256u) << c.what;
    }
  }
}

}  // namespace
}  // namespace hv
