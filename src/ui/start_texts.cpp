#include "ui/start_texts.h"

#include <fmt/format.h>

#include "core/text.h"

namespace hv {
namespace {

constexpr std::string_view kInstead = "run `zembrik-holvane --cli` from a terminal";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading run of digits of `text`, taken off it.
std::string_view take_digits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  const std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

// "1.1" is below 3.0; a number too long to be a version is not.
bool below_window_gl(std::string_view version) {
  const size_t dot = version.find('.');
  const std::string_view major = version.substr(0, dot), minor = version.substr(dot + 1);
  if (major.size() > 3 || minor.size() > 3) return false;
  const int ma = std::stoi(std::string(major)), mi = std::stoi(std::string(minor));
  return ma < kWindowGlMajor || (ma == kWindowGlMajor && mi < kWindowGlMinor);
}

}  // namespace

std::string gl_version_number(std::string_view gl_version) {
  std::string_view rest = gl_version;
  const std::string_view major = take_digits(rest);
  if (major.empty() || !rest.starts_with('.')) return {};
  rest.remove_prefix(1);
  const std::string_view minor = take_digits(rest);
  if (minor.empty()) return {};
  return fmt::format("{}.{}", major, minor);
}

std::string window_failure_text(std::string_view error, std::string_view offered_gl) {
  if (!offered_gl.empty() && below_window_gl(offered_gl)) {
    return fmt::format(
        "This computer's graphics driver offers OpenGL {}; the window needs OpenGL {}.{}. Install the graphics "
        "driver, or {}.",
        offered_gl, kWindowGlMajor, kWindowGlMinor, kInstead);
  }
  std::string_view why = trim(error);
  while (why.ends_with('.')) why.remove_suffix(1);
  return fmt::format("The window could not open: {}. Install or update the graphics driver, or {}.",
                     why.empty() ? std::string_view("the window system gave no reason") : why, kInstead);
}

}  // namespace hv
