#include "server/model_names.h"

#include <gtest/gtest.h>

namespace hv::server {
namespace {

TEST(ModelNames, OneNormalFormPerModel) {
  const struct {
    const char* sent;
    const char* normal;
  } cases[] = {
      {"AMD Ryzen 9 7950X 16-Core Processor", "AMD Ryzen 9 7950X 16-Core Processor"},
      {"  AMD Ryzen 9 7950X   16-Core Processor  ", "AMD Ryzen 9 7950X 16-Core Processor"},
      {"Intel(R) Core(TM) i7-12700K", "Intel Core i7-12700K"},
      {"Intel(r) Core(tm) i7-12700K", "Intel Core i7-12700K"},
      {"Intel® Core™ i7-12700K", "Intel Core i7-12700K"},
      {"Intel(R)Core(TM)i7", "IntelCorei7"},  // marks between words are not spaces
      {"NVIDIA GeForce RTX 4090\t\n", "NVIDIA GeForce RTX 4090"},
      {"Apple\xc2\xa0M2", "Apple M2"},  // no-break space
      {"Bad\x01\x7f"
       "chars",
       "Bad chars"},
      {"Zen \xff\xfe 4", "Zen 4"},  // not UTF-8: its ASCII only
      {"(R)(TM)", ""},
      {"", ""},
      {"Ryzen é ⚡", "Ryzen é ⚡"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_model_name(c.sent), c.normal) << c.sent;

  // Cut at the limit, never inside a character.
  const std::string long_name = std::string(kModelNameBytes - 1, 'a') + "é";
  const std::string cut = normalise_model_name(long_name);
  EXPECT_EQ(cut, std::string(kModelNameBytes - 1, 'a'));
  EXPECT_EQ(normalise_model_name(std::string(300, 'x')).size(), kModelNameBytes);
}

TEST(ModelNames, SearchWordsAreLowercaseAndInOrder) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"AMD Ryzen 9 7950X", {"amd", "ryzen", "9", "7950x"}},
      {"i7-12700K", {"i7", "12700k"}},
      {"  ryzen,, RYZEN  ", {"ryzen"}},
      {"<script>alert(1)</script>", {"script", "alert", "1"}},
      {"Radeon™ 780M", {"radeon\xe2\x84\xa2", "780m"}},
      {"", {}},
      {"-- ..", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search_words(c.text), c.words) << c.text;
  EXPECT_EQ(search_words("a b c d e f g h i j", 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(search_words(std::string(40, 'z')), std::vector<std::string>{std::string(32, 'z')});
}

}  // namespace
}  // namespace hv::server
