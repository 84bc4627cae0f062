// The machine identity's fallback on Windows: the computer name from the
// environment and the processor count, ending in "windows".
#include <windows.h>
#include <gtest/gtest.h>

#include "facts/machine_id.h"
#include "platform/system.h"

namespace hv {
namespace {

// Sets both variables for the test's lifetime (nullptr unsets one).
class IdentityVariables {
 public:
  IdentityVariables(const wchar_t* computer, const wchar_t* host) {
    save(L"COMPUTERNAME", saved_computer_);
    save(L"HOSTNAME", saved_host_);
    SetEnvironmentVariableW(L"COMPUTERNAME", computer);
    SetEnvironmentVariableW(L"HOSTNAME", host);
  }
  ~IdentityVariables() {
    SetEnvironmentVariableW(L"COMPUTERNAME", saved_computer_ ? saved_computer_->c_str() : nullptr);
    SetEnvironmentVariableW(L"HOSTNAME", saved_host_ ? saved_host_->c_str() : nullptr);
  }

 private:
  static void save(const wchar_t* name, std::optional<std::wstring>& into) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    if (n > 0 && n < 1024) into = std::wstring(value, n);
  }
  std::optional<std::wstring> saved_computer_, saved_host_;
};

TEST(WindowsIdentity, ComputerNameFromTheEnvironment) {
  struct Case {
    const wchar_t* computer;
    const wchar_t* host;
    std::string name;
  };
  const Case cases[] = {
      {L"DESK-01", L"elsewhere", "DESK-01"},
      {nullptr, L"elsewhere", "elsewhere"},
      {L"", L"elsewhere", ""},             // set but empty ends the search
      {L" DESK-01 ", nullptr, " DESK-01 "},  // used exactly as found
      {L"BAD\xD800", L"elsewhere", "elsewhere"},  // not Unicode: as if unset
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    IdentityVariables variables(c.computer, c.host);
    EXPECT_EQ(platform::node_name(), c.name) << c.name;
  }
}

TEST(WindowsIdentity, FallbackEndsInWindows) {
  EXPECT_EQ(identity_source_text({std::nullopt, "DESK-01", 8}), "DESK-01|8|windows");
  IdentityVariables variables(L"DESK-01", nullptr);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const IdentitySources s = read_identity_sources("");
  EXPECT_EQ(s.computer_name, "DESK-01");
  EXPECT_EQ(s.processor_count, info.dwNumberOfProcessors);
}

}  // namespace
}  // namespace hv
