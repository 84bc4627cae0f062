#pragma once
// The window's texts around its start: while the hardware capture runs
// beside it, and when it cannot open.

#include <string>
#include <string_view>

namespace hv {

// The OpenGL version the window's renderer needs ("#version 130" shaders).
inline constexpr int kWindowGlMajor = 3;
inline constexpr int kWindowGlMinor = 0;

// "major.minor" at the start of an OpenGL version string ("1.1 Mesa 22.3.6"
// gives "1.1"); empty when it does not start so.
std::string gl_version_number(std::string_view gl_version);

// Why the window did not open, for a user without a terminal: the OpenGL
// version the driver offers when it is below the window's, else the window
// system's own error; either way what to do instead.
std::string window_failure_text(std::string_view error, std::string_view offered_gl);

// Under the facts while the hardware capture is still running.
inline constexpr std::string_view kReadingHardwareDetails = "reading hardware details\u2026";

}  // namespace hv
