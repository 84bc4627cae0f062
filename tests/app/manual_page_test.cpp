// The manual page documents the same options and variables as --help, in the
// same words: every entry of the help text has an entry in the page whose text
// begins with the help's description. The page may say more.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/command_line.h"
#include "core/product.h"
#include "support/manual_page.h"

namespace hv {
namespace {

using hv::testing::collapse_spaces;
using hv::testing::Entries;

// "  zembrik-holvane --cli        measure..." and "  HV_GPU_INDEX      pick...",
// with continuation lines indented under the description.
struct HelpEntries {
  Entries options;
  Entries environment;
};

HelpEntries parse_help(const std::string& text) {
  HelpEntries out;
  Entries* section = &out.options;
  std::string* last = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line == "Environment:") {
      section = &out.environment;
      last = nullptr;
      continue;
    }
    if (line.rfind("        ", 0) == 0 && last) {  // continuation of the previous description
      *last = collapse_spaces(*last + " " + line);
      continue;
    }
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::string key = first;
    if (first == "zembrik-holvane") {
      if (!(words >> key) || key.rfind("--", 0) != 0) continue;  // the window line has no option
    } else if (first.rfind("HV_", 0) != 0) {
      last = nullptr;
      continue;
    }
    std::string rest;
    std::getline(words, rest);
    last = &(*section)[key];
    *last = collapse_spaces(rest.substr(rest.find_first_not_of(' ') == std::string::npos ? rest.size()
                                                                                           : rest.find_first_not_of(' ')));
  }
  return out;
}

TEST(ManualPage, DocumentsEveryHelpEntryInTheHelpsWords) {
  const std::string page = hv::testing::read_text(HV_MANUAL_PAGE);
  ASSERT_FALSE(page.empty()) << "no manual page at " << HV_MANUAL_PAGE;
  const HelpEntries help = parse_help(help_text(results_host()));
  // The help text itself must have been read, or the comparison below proves nothing.
  ASSERT_EQ(help.options.size(), 13u);
  ASSERT_EQ(help.environment.size(), 4u);

  const struct {
    const char* section;
    const Entries& help;
  } sections[] = {{"OPTIONS", help.options}, {"ENVIRONMENT", help.environment}};
  for (const auto& s : sections) {
    EXPECT_EQ(hv::testing::first_undocumented(s.help, page, s.section), "");
  }
}

}  // namespace
}  // namespace hv
