#pragma once
// Reading a manual page's sections of tagged paragraphs, so that tests can
// hold a page to the --help text it documents.

#include <map>
#include <sstream>
#include <string>

#include "support/file_contents.h"

namespace hv::testing {

using Entries = std::map<std::string, std::string>;  // option or variable -> description

inline std::string collapse_spaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Roff text to plain words: hyphen escapes, font changes and the quoting of
// macro arguments removed.
inline std::string plain(std::string s) {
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
inline Entries parse_page_section(const std::string& page, const std::string& name) {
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

inline std::string read_text(const char* path) { return file_contents(path); }

// Whether every entry of a help text has an entry in the page's section whose
// text begins with the help's description; the first entry missing or
// different, described, otherwise empty.
inline std::string first_undocumented(const Entries& help, const std::string& page, const std::string& section) {
  const Entries documented = parse_page_section(page, section);
  for (const auto& [key, description] : help) {
    auto it = documented.find(key);
    if (it == documented.end()) return key + " is not in the manual page's " + section;
    if (it->second.substr(0, description.size()) != description) {
      return key + ": the help says \"" + description + "\", the manual page \"" + it->second + "\"";
    }
  }
  return {};
}

}  // namespace hv::testing
