#include "platform/desktop.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>

namespace hv::platform {
namespace {

// The shell starts whatever it is handed, programs included: only web
// addresses are handed over. (A web address would open a browser, so the
// accepted form is not run here.)
TEST(Desktop, OnlyWebAddressesReachTheShell) {
  for (const char* address : {"C:\\windows\\system32\\cmd.exe", "file:///C:/windows/win.ini", "cmd.exe",
                              "javascript:alert(1)", ""}) {
    std::optional<int> code;
    open_with_desktop(address, [&](int c) { code = c; });
    EXPECT_EQ(code, SE_ERR_ACCESSDENIED) << address;
  }
}

}  // namespace
}  // namespace hv::platform
