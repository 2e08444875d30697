// A JSON reader for board files: standard JSON plus // and /* */ comments, which remembers where
// in the text every value and every object key starts, so that an error found later in the
// document's meaning can still name its line and column. nlohmann::json keeps no positions, so
// this parser builds the value itself. It is bounded in nesting depth and linear in the input, and
// it never throws: whatever the bytes, it returns either a value or one syntax error.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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

class JsonPositions {
 public:
  void set_value(const std::string& pointer, TextPosition at, bool plain_string);
  void set_key(const std::string& pointer, TextPosition at);

  // Where the value at `pointer` starts; for a pointer that names no value (a missing key), where
  // its nearest existing ancestor starts.
  TextPosition value(const std::string& pointer) const;
  // Where the key of an object member starts; the value's position for array elements.
  TextPosition key(const std::string& pointer) const;
  // Where byte `index` of the string value at `pointer` stands, when the string is written
  // without escapes (otherwise the string's own position).
  TextPosition inside_string(const std::string& pointer, size_t index) const;

 private:
  std::map<std::string, TextPosition> values_;
  std::map<std::string, TextPosition> keys_;
  std::set<std::string> plain_strings_;
};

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
