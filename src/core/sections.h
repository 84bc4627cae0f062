#pragma once
// The sections a run can be narrowed to, by the names the command line takes,
// and the tasks each one covers. Pre-flight belongs to every run.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/progress.h"

namespace hv {

enum class Section : uint8_t { Cpu, Memory, Disk, Gpu, Fps, Llm, Extended };

inline constexpr size_t kSectionCount = 7;

// "cpu", "memory", "disk", "gpu", "fps", "llm", "extended".
std::string_view section_name(Section s);
constexpr Section section_from_index(size_t i) { return static_cast<Section>(i); }

// A set of sections; the default is every section (the standard run).
class SectionSet {
 public:
  static constexpr SectionSet all() { return SectionSet((1u << kSectionCount) - 1); }
  static constexpr SectionSet none() { return SectionSet(0); }

  constexpr bool contains(Section s) const { return (bits_ >> static_cast<unsigned>(s)) & 1u; }
  constexpr bool is_all() const { return bits_ == all().bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  void add(Section s) { bits_ |= 1u << static_cast<unsigned>(s); }
  void remove(Section s) { bits_ &= ~(1u << static_cast<unsigned>(s)); }
  friend constexpr bool operator==(SectionSet, SectionSet) = default;

  // The names in the canonical order, joined with ", " ("" for none).
  std::string names() const;

 private:
  constexpr explicit SectionSet(unsigned bits) : bits_(bits) {}
  unsigned bits_ = (1u << kSectionCount) - 1;

 public:
  constexpr SectionSet() = default;
};

// The section a run task belongs to; none for pre-flight and the upload.
std::optional<Section> section_of(TaskId task);

// A comma-separated list of section names, as `--only` and `--skip` take it.
// Blanks around a name are allowed; an empty name or an unknown one is
// refused with a message that lists the names.
std::expected<SectionSet, std::string> parse_section_list(std::string_view list);

// "cpu, memory, disk, gpu, fps, llm, extended".
std::string section_names_text();

}  // namespace hv
