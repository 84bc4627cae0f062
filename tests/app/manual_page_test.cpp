// The manual page documents the same options and variables as --help, in the
// same words: every entry of the help text has an entry in the page whose text
// begins with the help's description. The page may say more.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/product.h"

namespace hv {
namespace {

using Entries = std::map<std::string, std::string>;  // option or variable -> description

std::string collapse_spaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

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

// Roff text to plain words: hyphen escapes, font changes and the quoting of
// macro arguments removed.
std::string plain(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (s[i + 1] == '-') {
        out.push_back('-');
        ++i;
      } else if (s[i + 1] == 'f' && i + 2 < s.size()) {
        i += 2;
      }
      continue;
    }
    if (s[i] == '"') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Entries of one ".SH" section made of ".TP" paragraphs: the tag line names
// the entry (its first word), the following lines are its text.
Entries parse_page_section(const std::string& page, const std::string& name) {
  Entries out;
  std::istringstream in(page);
  bool inside = false;
  std::string key;
  bool expect_tag = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) {
      inside = plain(line.substr(3)) == " " + name;
      key.clear();
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      expect_tag = true;
      key.clear();
      continue;
    }
    const bool macro = !line.empty() && line[0] == '.';
    std::string words = macro ? line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ') + 1)
                              : line;
    words = plain(words);
    if (expect_tag) {
      std::istringstream tag(words);
      tag >> key;
      if (!key.empty() && key.back() == ',') key.pop_back();
      out[key];
      expect_tag = false;
      continue;
    }
    if (!key.empty()) out[key] = collapse_spaces(out[key] + " " + words);
  }
  for (auto& [k, v] : out) v = collapse_spaces(v.substr(v.find_first_not_of(' ') == std::string::npos ? v.size()
                                                                                                      : v.find_first_not_of(' ')));
  return out;
}

std::string read_page() {
  std::ifstream in(HV_MANUAL_PAGE);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ManualPage, DocumentsEveryHelpEntryInTheHelpsWords) {
  const std::string page = read_page();
  ASSERT_FALSE(page.empty()) << "no manual page at " << HV_MANUAL_PAGE;
  const HelpEntries help = parse_help(help_text(results_host()));
  // The help text itself must have been read, or the comparison below proves nothing.
  ASSERT_EQ(help.options.size(), 5u);
  ASSERT_EQ(help.environment.size(), 3u);

  const struct {
    const char* section;
    const Entries& help;
  } sections[] = {{"OPTIONS", help.options}, {"ENVIRONMENT", help.environment}};
  for (const auto& s : sections) {
    const Entries documented = parse_page_section(page, s.section);
    for (const auto& [key, description] : s.help) {
      auto it = documented.find(key);
      ASSERT_NE(it, documented.end()) << key << " is not in the manual page's " << s.section;
      EXPECT_EQ(it->second.substr(0, description.size()), description) << key;
    }
  }
}

}  // namespace
}  // namespace hv
