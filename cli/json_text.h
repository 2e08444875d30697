// A JSON reader for board files: standard JSON plus // and /* */ comments, which remembers where
// in the text every value and every object key starts, so that an error found later in the
// document's meaning can still name its line and column. nlohmann::json keeps no positions, so
// this parser builds the value itself. It is bounded in nesting depth and linear in the input, and
// it never throws: whatever the bytes, it returns either a value or one syntax error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace htfabric::cli {

struct TextPosition {
  int line = 1;    // from 1
  int column = 1;  // from 1, counted in bytes
};

// RFC 6901 pointers: "" is the whole document, "/processors/0/links" a member of it.
std::string pointer_append(const std::string& parent, std::string_view key);
std::string pointer_append(const std::string& parent, size_t index);

// Where each value of a document stands, kept as a tree of the document's values: each member
// name is stored once, so that the memory taken grows with the size of the text however long its
// names and however deep its nesting (a table keyed by whole pointers grows with the length of
// every pointer: a long name above many values would take its length once per value).
class JsonPositions {
 public:
  static constexpr uint32_t NONE = 0xFFFFFFFFu;

  // Building, by the reader. `add_member` and `add_element` add a child of a container; a member
  // that repeats a name of its object is added with `listed` false, so that lookups find the first.
  uint32_t add_root();
  uint32_t add_member(uint32_t object, std::string_view name, TextPosition name_at, bool listed);
  uint32_t add_element(uint32_t array, size_t index);
  void set_value(uint32_t node, TextPosition at, bool plain_string);
  void make_container(uint32_t node);
  // Sorts an object's members by name, for lookups; called once the object is read.
  void finish_object(uint32_t node);
  // The pointer of a node, each long member name cut short as shorten_pointer does.
  std::string pointer_of(uint32_t node) const;

  // Where the value at `pointer` starts; for a pointer that names no value (a missing key), where
  // its nearest existing ancestor starts.
  TextPosition value(const std::string& pointer) const;
  // Where the key of an object member starts; the value's position for array elements.
  TextPosition key(const std::string& pointer) const;
  // Where byte `index` of the string value at `pointer` stands, when the string is written
  // without escapes (otherwise the string's own position).
  TextPosition inside_string(const std::string& pointer, size_t index) const;

 private:
  struct Node {
    TextPosition value;
    TextPosition name;  // members: where the name starts
    uint32_t parent = NONE;
    uint32_t name_offset = 0;  // members: the name in names_; elements: the index
    uint32_t name_length = 0;
    uint32_t children = NONE;  // containers: their list in children_
    bool member = false;
    bool plain_string = false;
  };
  std::string_view name_of(const Node& n) const {
    return std::string_view(names_).substr(n.name_offset, n.name_length);
  }
  // The node at `pointer`, or its nearest existing ancestor (`exact` false); NONE for no document.
  uint32_t find(const std::string& pointer, bool* exact) const;

  std::vector<Node> nodes_;
  std::string names_;
  std::vector<std::vector<uint32_t>> children_;
};

// Messages quote a name or string taken from a document in full up to QUOTED_IN_FULL bytes, and
// the first QUOTED_BYTES of a longer one.
constexpr size_t QUOTED_BYTES = 48;
constexpr size_t QUOTED_IN_FULL = QUOTED_BYTES + 16;
// `s` cut to at most `max` bytes, before a UTF-8 sequence rather than inside one.
std::string_view utf8_prefix(std::string_view s, size_t max);
// A JSON pointer for messages: each segment of more than a few dozen bytes cut short with "...".
std::string shorten_pointer(std::string_view pointer);

struct JsonSyntaxError {
  TextPosition at;
  std::string pointer;  // the innermost value being read when the error was found
  std::string message;
};

struct DuplicateKey {
  std::string pointer;  // the member named twice; the first occurrence is kept
  TextPosition at;      // the second occurrence's key
};

struct ParsedJson {
  nlohmann::json value;
  JsonPositions positions;
  std::optional<JsonSyntaxError> error;  // set: `value` is not meaningful
  std::vector<DuplicateKey> duplicate_keys;
};

// Read as no part of the text when a file starts with it.
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Deeper nesting than this is refused; a board file needs about six levels.
constexpr int MAX_JSON_DEPTH = 64;

ParsedJson parse_json_with_comments(std::string_view text);

}  // namespace htfabric::cli
