// The server's manual page documents every option of its --help in the
// help's words; the page may say more.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "server/options.h"
#include "support/manual_page.h"

namespace hv::server {
namespace {

using hv::testing::collapse_spaces;
using hv::testing::Entries;

// "  --listen ADDRESS:PORT    where to accept..." and "  -h, --help   print...":
// the option and its argument, two or more spaces, the description, and
// continuation lines indented under it.
Entries parse_server_help(const std::string& text) {
  Entries out;
  std::string* last = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  -", 0) == 0) {
      const size_t gap = line.find("  ", 2);
      if (gap == std::string::npos) continue;
      std::string key = line.substr(2, line.find_first_of(" ,", 2) - 2);
      last = &out[key];
      *last = collapse_spaces(line.substr(line.find_first_not_of(' ', gap)));
    } else if (last && line.rfind("          ", 0) == 0) {
      *last = collapse_spaces(*last + " " + line);
    } else {
      last = nullptr;
    }
  }
  return out;
}

TEST(ServerManualPage, DocumentsEveryOptionInTheHelpsWords) {
  const std::string page = hv::testing::read_text(HV_SERVER_MANUAL_PAGE);
  ASSERT_FALSE(page.empty()) << "no manual page at " << HV_SERVER_MANUAL_PAGE;
  const Entries help = parse_server_help(kServerHelp);
  // The help text itself must have been read, or the comparison proves nothing.
  ASSERT_EQ(help.size(), 28u);
  ASSERT_EQ(help.at("--key-file"),
            "the 48-character upload key the program was built with, or one key per line as NAME KEY (NAME KEY "
            "revoked for a withdrawn one); the file must be readable by its owner only");
  EXPECT_EQ(hv::testing::first_undocumented(help, page, "OPTIONS"), "");
}

}  // namespace
}  // namespace hv::server
