/*
 * Checks how a variable's raw value becomes a usable one under each of the four rules, and that
 * the real environment is read afresh on each call. The rule test replaces the environment with a
 * map, so it changes nothing in the process.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <map>

#include "support/scoped_env.h"

namespace hv::platform {
namespace {

EnvironmentSource table(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the source can outlive the call that made it. An unset
  // name gives nullopt and an empty value gives "", a difference the rules depend on.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Environment, EachRule) {
  constexpr EnvVariable kPresent{"V", EnvRule::present};
  constexpr EnvVariable kVerbatim{"V", EnvRule::verbatim};
  constexpr EnvVariable kTrimmed{"V", EnvRule::trimmed};
  constexpr EnvVariable kNotBlank{"V", EnvRule::not_blank};
  const std::string long_index = std::string(70, '0') + "1";  // no cut at any length
  struct Case {
    const char* name;
    EnvVariable variable;
    std::optional<std::string> raw;  // nothing: unset
    std::optional<std::string> value;
  };
  // The present rule ignores the content and gives "" even for bytes that are not UTF-8, while
  // verbatim and trimmed drop such a value. The not_blank rule trims just to decide, so "
  // /data/scratch " keeps its spaces.
  const Case cases[] = {
      {"present, set empty", kPresent, "", ""},
      {"present, not UTF-8", kPresent, "\xff", ""},
      {"present, unset", kPresent, std::nullopt, std::nullopt},
      {"verbatim keeps spaces", kVerbatim, " a b ", " a b "},
      {"verbatim, empty", kVerbatim, "", ""},
      {"verbatim, not UTF-8", kVerbatim, "http://h/\xc0\xaf", std::nullopt},
      {"verbatim, a surrogate", kVerbatim, "\xed\xa0\x80", std::nullopt},
      {"verbatim, long", kVerbatim, long_index, long_index},
      {"trimmed", kTrimmed, " \t42\n", "42"},
      {"trimmed, not UTF-8", kTrimmed, "4\xff", std::nullopt},
      {"not blank", kNotBlank, " /data/scratch ", " /data/scratch "},
      {"not blank, blank", kNotBlank, "  \t ", std::nullopt},
      {"not blank, empty", kNotBlank, "", std::nullopt},
      {"unset", kVerbatim, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.raw) vars["V"] = *c.raw;
    EXPECT_EQ(environment_value(c.variable, table(vars)), c.value) << c.name;
  }
}

TEST(Environment, ReadsTheProcessEnvironmentEveryTime) {
  hv::testing::ScopedEnv set("HV_SCREENSHOT_PROGRESS", " 12 ");
  EXPECT_EQ(environment_value(env::kScreenshotProgress), "12");
  // The first ScopedEnv is still alive here, so this one hides its value and is destroyed before
  // it.
  hv::testing::ScopedEnv unset("HV_SCREENSHOT_PROGRESS", std::nullopt);
  EXPECT_EQ(environment_value(env::kScreenshotProgress), std::nullopt);
}

}  // namespace
}  // namespace hv::platform
