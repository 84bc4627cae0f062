/*
 * Serves the DejaVu faces from byte arrays linked into the executable: embedded_font selects an
 * array as a span, and program_font copies it into a FontFile.
 */
#include <cstddef>
#include <span>

#include "ui/theme.h"

// Written by the build from the system's DejaVu files.
namespace hv::embedded {
extern const unsigned char dejavu_sans[];
// The arrays are declared without a bound, so sizeof cannot give their length here.
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_bold[];
extern const std::size_t dejavu_sans_bold_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
}  // namespace hv::embedded

namespace hv {
namespace {

std::span<const unsigned char> embedded_font(Face face) {
  switch (face) {
    case Face::Regular: return {embedded::dejavu_sans, embedded::dejavu_sans_size};
    case Face::Bold: return {embedded::dejavu_sans_bold, embedded::dejavu_sans_bold_size};
    case Face::Mono: return {embedded::dejavu_sans_mono, embedded::dejavu_sans_mono_size};
  }
  return {embedded::dejavu_sans, embedded::dejavu_sans_size};
}

}  // namespace

// The copy gives the caller bytes it can own. The origin, such as "built-in DejaVuSans.ttf", is a
// label for messages and not a path.
FontFile program_font(Face face) {
  const std::span<const unsigned char> bytes = embedded_font(face);
  return {std::string("built-in ") + font_file_name(face), std::vector<char>(bytes.begin(), bytes.end())};
}

}  // namespace hv
