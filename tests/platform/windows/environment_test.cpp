// The environment as Windows keeps it: UTF-16 values read as UTF-8.
#include "platform/environment.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/utf8.h"

namespace hv::platform {
namespace {

constexpr wchar_t kName[] = L"HV_TEST_ENVIRONMENT_VALUE";

class WindowsEnvironment : public ::testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(kName, nullptr); }
  static void set(const std::wstring& value) { ASSERT_TRUE(SetEnvironmentVariableW(kName, value.c_str())); }
  static std::optional<std::string> read() { return process_environment("HV_TEST_ENVIRONMENT_VALUE"); }
};

TEST_F(WindowsEnvironment, ValuesAsUtf8) {
  struct Case {
    std::wstring value;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},                                   // set but empty is not unset
      {L"C:\\Scratch Folder", "C:\\Scratch Folder"},
      {L"D:\\Pr\u00fcfung\\\u6e2c\u8a66", "D:\\Pr\xc3\xbc" "fung\\\xe6\xb8\xac\xe8\xa9\xa6"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},          // a surrogate pair is one code point
      {std::wstring(70, L'x'), std::string(70, 'x')},  // past the first buffer
      {std::wstring(32000, L'y'), std::string(32000, 'y')},
  };
  for (const Case& c : cases) {
    set(c.value);
    EXPECT_EQ(read(), c.utf8) << c.utf8.substr(0, 40);
  }
}

TEST_F(WindowsEnvironment, UnsetOrNotUtf16ReadsAsUnset) {
  SetEnvironmentVariableW(kName, nullptr);
  EXPECT_EQ(read(), std::nullopt);
  for (const std::wstring& value : {std::wstring(L"a\xD800z"), std::wstring(L"\xDC00"), std::wstring(L"end\xD83D")}) {
    set(value);
    EXPECT_EQ(read(), std::nullopt);
    // For a variable whose presence alone counts too.
    EXPECT_EQ(environment_value({"HV_TEST_ENVIRONMENT_VALUE", EnvRule::present}), std::nullopt);
  }
}

TEST_F(WindowsEnvironment, NamesIgnoreCase) {
  set(L"value");
  EXPECT_EQ(process_environment("hv_test_environment_value"), "value");
}

}  // namespace
}  // namespace hv::platform

namespace hv {
namespace {

// Scratch folders are shown in the reports: a wide path must be whole UTF-16.
TEST(WidePaths, UnicodeOnlyWithEverySurrogatePaired) {
  struct Case {
    std::wstring path;
    bool unicode;
  };
  const Case cases[] = {
      {L"C:\\Temp", true},
      {L"C:\\Users\\J\u00f6rg\\AppData\\Local\\Temp", true},
      {L"C:\\\U0001F600", true},
      {L"C:\\a\xD800", false},      // high surrogate at the end
      {L"C:\\a\xD800z", false},     // high surrogate before a letter
      {L"C:\\a\xDC00z", false},     // low surrogate alone
      {L"C:\\a\xDC00\xD800", false},  // a pair in the wrong order
  };
  for (const Case& c : cases) EXPECT_EQ(is_unicode_path(std::filesystem::path(c.path)), c.unicode);
}

}  // namespace
}  // namespace hv
