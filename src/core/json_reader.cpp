/*
 * Turns JSON text into a tree of JsonNode values and reads typed records out of it, answering a
 * misfit with a message and position. parse_json feeds the text to nlohmann's event parser through
 * CountingIterator, which updates a shared ReadState as characters are consumed; TreeBuilder
 * receives the events, takes positions from that state and assembles the nodes. RecordReader::open
 * then matches a node's members to field names, and the typed getters go through node() for the
 * presence rule before checking the kind. Readers keep pointers into the tree, so it must outlive
 * them unchanged.
 */
#include "core/json_reader.h"

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>

namespace hv {
namespace {

// Where the reader is: the last character read and the position before it.
struct ReadState {
  TextPosition pos;
  // Lets the end of a number be found after the character behind it has been read; a line break
  // there has already moved pos to column 0 of the next line.
  TextPosition before_last;
  char last = 0;
};

// Walks the text and keeps the line and column of the last character read,
// so that reader events can say where they happened.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, ReadState* state) : p_(p), state_(state) {}
  reference operator*() const { return *p_; }
  // Saves the old position, then counts the character being passed. Columns count bytes, so a
  // two-byte UTF-8 character adds two. Copies share one ReadState, so passing the same character
  // through two copies would count it twice.
  CountingIterator& operator++() {
    state_->before_last = state_->pos;
    state_->last = *p_;
    if (*p_ == '\n') {
      ++state_->pos.line;
      state_->pos.column = 0;
    } else {
      ++state_->pos.column;
    }
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  ReadState* state_ = nullptr;
};

// Builds the tree from parser events without recursion: an opening bracket pushes a node on
// stack_, a closing one pops it and hands it to its parent, or to root_ when nothing else is open.
// An event that returns false ends the parse; the two limits store their reason in error_ first.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  TreeBuilder(const ReadState* state, size_t depth_limit, size_t value_limit)
      : state_(state), pos_(&state->pos), depth_limit_(depth_limit), value_limit_(value_limit) {}

  bool null() { return value(JsonNode{}); }
  bool boolean(bool v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Bool;
    n.boolean = v;
    return value(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Signed;
    n.signed_value = v;
    n.text = std::to_string(v);
    return number(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Unsigned;
    n.unsigned_value = v;
    n.text = std::to_string(v);
    return number(std::move(n));
  }
  // Keeps the number as written for messages. An integer too large for 64 bits also arrives here,
  // so unsigned_int later refuses it as a floating point value.
  bool number_float(number_float_t v, const string_t& written) {
    JsonNode n;
    n.kind = JsonNode::Kind::Float;
    n.float_value = v;
    n.text = written;
    return number(std::move(n));
  }
  bool string(string_t& v) {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.text = std::move(v);
    return value(std::move(n));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  // The name is stored before its value arrives, so the value's later push onto items gives it the
  // same index. Repeated names are kept, which lets RecordReader::open report them.
  bool key(string_t& k) {
    stack_.back().keys.push_back(std::move(k));
    stack_.back().key_ends.push_back(*pos_);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The library's text reads "[json.exception...] parse error at line L,
    // column C: what", or "[json.exception...] what" for a number too large.
    std::string_view what = e.what();
    if (what.starts_with("[json.exception") && what.find("] ") != std::string_view::npos) {
      what.remove_prefix(what.find("] ") + 2);
    }
    size_t colon = what.find(": ");
    std::string detail(colon == std::string_view::npos ? what : what.substr(colon + 2));
    error_ = at_position(detail, *pos_);
    return false;
  }

  std::optional<JsonNode>& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool open(JsonNode::Kind kind) {
    if (!count_value()) return false;
    // With a limit of 2, "[[" is accepted and a third "[" is refused, since two containers are
    // already open.
    if (stack_.size() >= depth_limit_) {
      error_ = at_position("recursion limit exceeded", *pos_);
      return false;
    }
    JsonNode n;
    n.kind = kind;
    stack_.push_back(std::move(n));
    return true;
  }
  bool close() {
    // The node must leave the stack before value() runs, or it would be added to itself and not to
    // its parent.
    JsonNode n = std::move(stack_.back());
    stack_.pop_back();
    return value(std::move(n));
  }
  // A number is only known to end when the reader has seen the character
  // after it; the number ended one character earlier unless the text did.
  bool number(JsonNode n) {
    // In "[12]" the last character read is "]" at column 4, so the number ends at before_last,
    // column 3. In a bare "12" it is the digit 2, so the end is pos, column 2.
    const char c = state_->last;
    const bool part_of_number = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    return value(std::move(n), part_of_number ? state_->pos : state_->before_last);
  }
  bool value(JsonNode n) { return value(std::move(n), *pos_); }
  // Containers count when they open, so that a text of many values stops
  // before the tree holds them all.
  bool count_value() {
    // With a limit of 3, "[1,2,3]" stops at the 3: the array and the first two numbers have used
    // up the count.
    if (++values_ > value_limit_) {
      error_ = at_position(fmt::format("more than {} values", value_limit_), *pos_);
      return false;
    }
    return true;
  }
  bool value(JsonNode n, TextPosition end) {
    const bool container = n.kind == JsonNode::Kind::Array || n.kind == JsonNode::Kind::Object;
    // A closing container was already counted by open() and would otherwise be charged twice.
    if (!container && !count_value()) return false;
    n.end = end;
    if (stack_.empty()) {
      root_ = std::move(n);
    } else {
      stack_.back().items.push_back(std::move(n));
    }
    return true;
  }

  const ReadState* state_;
  const TextPosition* pos_;
  size_t depth_limit_;
  size_t value_limit_;
  size_t values_ = 0;
  std::vector<JsonNode> stack_;
  std::optional<JsonNode> root_;
  std::string error_;
};

std::string describe(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return fmt::format("boolean `{}`", n.boolean ? "true" : "false");
    case JsonNode::Kind::Unsigned:
    case JsonNode::Kind::Signed: return fmt::format("integer `{}`", n.text);
    case JsonNode::Kind::Float: return fmt::format("floating point `{}`", n.text);
    case JsonNode::Kind::String: return fmt::format("string \"{}\"", n.text);
    case JsonNode::Kind::Array: return "sequence";
    case JsonNode::Kind::Object: return "map";
  }
  return "value";
}

std::string element_count(size_t n) { return fmt::format("{} element{}", n, n == 1 ? "" : "s"); }

}  // namespace

std::string invalid_type(const JsonNode& n, std::string_view expected) {
  return at_position(fmt::format("invalid type: {}, expected {}", describe(n), expected), n.end);
}

std::string at_position(std::string_view message, TextPosition p) {
  return fmt::format("{} at line {} column {}", message, p.line, p.column);
}

std::expected<JsonNode, std::string> parse_json(std::string_view text, size_t depth_limit, size_t value_limit) {
  // The underlying reader takes a NUL byte for the end of the text, so a
  // value followed by NUL and anything at all would read as complete.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    TextPosition p;
    for (char c : text.substr(0, nul + 1)) {
      if (c == '\n') {
        ++p.line;
        p.column = 0;
      } else {
        ++p.column;
      }
    }
    return std::unexpected(at_position("NUL byte in the text", p));
  }
  ReadState state;
  TreeBuilder builder(&state, depth_limit, value_limit);
  CountingIterator first(text.data(), &state);
  CountingIterator last(text.data() + text.size(), &state);
  // The last argument makes the parser refuse anything but white space after the value.
  const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok || !builder.root()) {
    return std::unexpected(builder.error().empty() ? at_position("invalid JSON", state.pos) : builder.error());
  }
  return std::move(*builder.root());
}

std::expected<RecordReader, std::string> RecordReader::open(const JsonNode& node, std::string_view name,
                                                            std::initializer_list<std::string_view> fields) {
  return open(node, name, std::span<const std::string_view>(fields.begin(), fields.size()));
}

// Leaves values_ with one pointer per field, null where a member is missing. Only views of the
// names are copied, so their characters must outlive the reader, as string literals do.
std::expected<RecordReader, std::string> RecordReader::open(const JsonNode& node, std::string_view name,
                                                            std::span<const std::string_view> fields) {
  RecordReader r;
  r.record_ = &node;
  r.fields_.assign(fields.begin(), fields.end());
  r.values_.assign(fields.size(), nullptr);
  const std::string expected = fmt::format("struct {}", name);
  if (node.kind == JsonNode::Kind::Array) {
    // The array form has no names to match by, so the length must be exact: two items for three
    // fields give "invalid length 2" and "with 3 elements".
    if (node.items.size() != fields.size()) {
      return std::unexpected(at_position(
          fmt::format("invalid length {}, expected {} with {}", node.items.size(), expected,
                      element_count(fields.size())),
          node.end));
    }
    for (size_t i = 0; i < fields.size(); ++i) r.values_[i] = &node.items[i];
    return r;
  }
  if (node.kind != JsonNode::Kind::Object) return std::unexpected(invalid_type(node, expected));
  for (size_t m = 0; m < node.keys.size(); ++m) {
    for (size_t i = 0; i < r.fields_.size(); ++i) {
      if (node.keys[m] != r.fields_[i]) continue;
      // A filled slot means an earlier member had this name; the error points to the end of the
      // repeated name.
      if (r.values_[i]) {
        return std::unexpected(at_position(fmt::format("duplicate field `{}`", node.keys[m]), node.key_ends[m]));
      }
      r.values_[i] = &node.items[m];
    }
  }
  return r;
}

// Applies the presence rule for the typed getters. A null counts as absent only for Optional;
// otherwise the Null node itself is returned and the typed getter refuses it by its kind. An index
// past the field list throws std::out_of_range.
std::expected<const JsonNode*, std::string> RecordReader::node(size_t i, Presence p) const {
  const JsonNode* v = values_.at(i);
  if (!v) {
    if (p == Presence::Required) {
      return std::unexpected(at_position(fmt::format("missing field `{}`", fields_[i]), record_->end));
    }
    return nullptr;
  }
  if (v->kind == JsonNode::Kind::Null && p == Presence::Optional) return nullptr;
  return v;
}

std::expected<std::optional<std::string>, std::string> RecordReader::string(size_t i, Presence p) const {
  auto v = node(i, p);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::nullopt;
  if ((*v)->kind != JsonNode::Kind::String) return std::unexpected(invalid_type(**v, "a string"));
  return (*v)->text;
}

std::expected<std::optional<uint64_t>, std::string> RecordReader::unsigned_int(size_t i, Presence p, int bits) const {
  auto v = node(i, p);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::nullopt;
  const JsonNode& n = **v;
  const std::string expected = fmt::format("u{}", bits);
  // The parser gives Signed to numbers with a minus sign, so these are integers but out of range
  // for an unsigned field.
  if (n.kind == JsonNode::Kind::Signed) {
    return std::unexpected(at_position(fmt::format("invalid value: integer `{}`, expected {}", n.text, expected), n.end));
  }
  if (n.kind != JsonNode::Kind::Unsigned) return std::unexpected(invalid_type(n, expected));
  // For 32 bits, 4294967295 shifts to 0 and passes, while 4294967296 shifts to 1 and is refused.
  // Shifting a 64-bit value by 64 is undefined, hence the test on bits first.
  if (bits < 64 && n.unsigned_value >> bits != 0) {
    return std::unexpected(at_position(fmt::format("invalid value: integer `{}`, expected {}", n.text, expected), n.end));
  }
  return n.unsigned_value;
}

// Integers are accepted as well; beyond 2^53 the conversion may round.
std::expected<std::optional<double>, std::string> RecordReader::number(size_t i, Presence p) const {
  auto v = node(i, p);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::nullopt;
  const JsonNode& n = **v;
  switch (n.kind) {
    case JsonNode::Kind::Float: return n.float_value;
    case JsonNode::Kind::Unsigned: return static_cast<double>(n.unsigned_value);
    case JsonNode::Kind::Signed: return static_cast<double>(n.signed_value);
    default: return std::unexpected(invalid_type(n, "f64"));
  }
}

std::expected<std::optional<bool>, std::string> RecordReader::boolean(size_t i, Presence p) const {
  auto v = node(i, p);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::nullopt;
  if ((*v)->kind != JsonNode::Kind::Bool) return std::unexpected(invalid_type(**v, "a boolean"));
  return (*v)->boolean;
}

std::expected<const std::vector<JsonNode>*, std::string> read_list(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
  return &node.items;
}

}  // namespace hv
