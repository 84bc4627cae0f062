#pragma once
// Opening a web page in the desktop's default browser.

#include <expected>
#include <string>
#include <string_view>

namespace hv::platform {

// Hands an http or https address to the desktop. Fails with "the desktop
// refused to open the page (shell code {})" when the desktop reports an
// error, and with "not a web address" for anything else.
std::expected<void, std::string> open_page(std::string_view address);

}  // namespace hv::platform
