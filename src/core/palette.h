#pragma once
// The window's colours by role (all opaque), shared by every panel and by
// the results server's run page, so that both show one palette.

#include <cstdint>

namespace hv {

enum class Role {
  Text,      // titles, values
  Muted,     // labels, captions, notes, details
  Accent,    // section headings, running markers, primary button
  Good,      // finished, "[ ok ]"
  Warning,   // "stopped early", "[ !! ]", missing disk, models that do not fit
  Error,     // a failed upload
  CardFill,  // cards, tiles, buttons that are not primary-and-enabled
  LogFill,   // the task log card
  Border,    // one-point borders and rules
  OnAccent,  // text of the enabled primary button
};

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The panel behind everything, and widgets under the pointer or pressed.
inline constexpr Rgb kPanelFill{15, 17, 22};
inline constexpr Rgb kHoveredFill{37, 45, 58};
inline constexpr Rgb kActiveFill{48, 58, 74};

constexpr Rgb colour(Role role) {
  switch (role) {
    case Role::Text: return {242, 245, 249};
    case Role::Muted: return {169, 180, 196};
    case Role::Accent: return {116, 174, 255};
    case Role::Good: return {79, 216, 158};
    case Role::Warning: return {243, 179, 64};
    case Role::Error: return {242, 109, 109};
    case Role::CardFill: return {26, 31, 40};
    case Role::LogFill: return {10, 12, 16};
    case Role::Border: return {46, 55, 69};
    case Role::OnAccent: return {8, 13, 22};
  }
  return {};
}

}  // namespace hv
