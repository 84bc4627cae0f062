#pragma once
// A strict reader for JSON from outside the program (server replies, captured
// tool output): the text is parsed into a tree that remembers where each value
// ended, and typed records are read from it with messages that name the
// problem and its line and column ("duplicate field `id` at line 1 column 20").
// A record may be given as an object or as an array of its member values in
// declaration order; members a record does not know are skipped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct TextPosition {
  size_t line = 1;
  size_t column = 0;
};

struct JsonNode {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;
  std::string text;                    // string value, or the number as written
  std::vector<JsonNode> items;         // array elements or member values
  std::vector<std::string> keys;       // member names, parallel to items
  std::vector<TextPosition> key_ends;  // where each member name ended
  TextPosition end;                    // where the value (or its closing bracket) ended
};

inline constexpr size_t kDefaultJsonDepthLimit = 128;

// Exactly one JSON value, white space around it allowed; nothing else after
// it, and no NUL byte anywhere. A text of more than `value_limit` values
// (containers, members and list elements each count one) is refused as soon
// as the reader reaches the value past the limit.
std::expected<JsonNode, std::string> parse_json(std::string_view text, size_t depth_limit = kDefaultJsonDepthLimit,
                                                size_t value_limit = SIZE_MAX);

// "{message} at line {} column {}".
std::string at_position(std::string_view message, TextPosition p);

enum class Presence {
  Required,   // missing: "missing field"; null: error
  Optional,   // missing or null: absent
  Defaulted,  // missing: absent (the caller's default); null: error
};

class RecordReader {
 public:
  // `name` is the record's name in messages ("struct {name}").
  static std::expected<RecordReader, std::string> open(const JsonNode& node, std::string_view name,
                                                       std::initializer_list<std::string_view> fields);
  static std::expected<RecordReader, std::string> open(const JsonNode& node, std::string_view name,
                                                       std::span<const std::string_view> fields);

  // The value of field i (declaration order); absent as the presence rule says.
  std::expected<std::optional<std::string>, std::string> string(size_t i, Presence p) const;
  // Unsigned integers of the given width (32 or 64 bits).
  std::expected<std::optional<uint64_t>, std::string> unsigned_int(size_t i, Presence p, int bits) const;
  // Any JSON number as a 64-bit float.
  std::expected<std::optional<double>, std::string> number(size_t i, Presence p) const;
  std::expected<std::optional<bool>, std::string> boolean(size_t i, Presence p) const;
  // Any value (for nested records and lists): nullptr when absent.
  std::expected<const JsonNode*, std::string> node(size_t i, Presence p) const;

 private:
  const JsonNode* record_ = nullptr;
  std::vector<std::string_view> fields_;
  std::vector<const JsonNode*> values_;  // per field; nullptr when missing
};

// The elements of a list value; a non-array value is an error naming `expected`.
std::expected<const std::vector<JsonNode>*, std::string> read_list(const JsonNode& node);

// "invalid type: {what the node is}, expected {expected} at line L column C".
std::string invalid_type(const JsonNode& node, std::string_view expected);

}  // namespace hv
