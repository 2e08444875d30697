// The pieces the board loader checks values with: a collector of diagnostics that knows where
// each JSON pointer stands in the text, a reader of one object's members that refuses unknown
// keys, and readers of the value kinds board files use (integers given as numbers or as
// hexadecimal strings, link widths, frequency masks, booleans, strings).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_file.h"
#include "cli/json_text.h"

namespace htfabric::cli {

using json = nlohmann::json;

class Checker {
 public:
  Checker(const JsonPositions& positions, std::string file)
      : positions_(positions), file_(std::move(file)) {}

  // An error about the value at `pointer` (or, for a missing member, its parent object).
  void error(const std::string& pointer, std::string message);
  // An error about the key of the member at `pointer` (unknown or repeated keys).
  void key_error(const std::string& pointer, std::string message);
  // An error about byte `index` of the string at `pointer` (a bad cell of a topology row).
  void string_error(const std::string& pointer, size_t index, std::string message);
  void error_at(TextPosition at, const std::string& pointer, std::string message);
  // Warnings, placed as the errors above: the board still loads.
  void warning(const std::string& pointer, std::string message);
  void string_warning(const std::string& pointer, size_t index, std::string message);

  bool failed() const { return !errors_.empty(); }
  // Each in the order of its position in the file.
  std::vector<Diagnostic> take_errors();
  std::vector<Diagnostic> take_warnings();

 private:
  const JsonPositions& positions_;
  std::string file_;
  std::vector<Diagnostic> errors_;
  std::vector<Diagnostic> warnings_;
};

// A string as a JSON string literal, for messages ("sb" with its quotes, escapes where needed).
// A long string is cut short: its first few dozen bytes, then "... (N bytes)".
std::string json_quote(std::string_view s);

// "an object", "a string", ... for "expected X, found Y" messages.
std::string describe_type(const json& v);

// The members of one JSON object. Construction reports a value that is not an object and every
// key that is not allowed; `get` then hands out the allowed members that are present.
class Members {
 public:
  Members(Checker& checker, const json& value, std::string pointer, std::string_view what,
          std::initializer_list<std::string_view> allowed);

  bool is_object() const { return object_ != nullptr; }
  // The member, or nullptr when absent. A member whose value is null counts as absent where
  // `null_is_absent` is set (optional keys written out as null, as `board --effective` does).
  const json* get(std::string_view key, bool null_is_absent = false) const;
  // The member; reports "missing required key" on the object when absent.
  const json* require(std::string_view key) const;
  std::string at(std::string_view key) const { return pointer_append(pointer_, key); }
  const std::string& pointer() const { return pointer_; }

 private:
  Checker& checker_;
  const json* object_ = nullptr;
  std::string pointer_;
  std::string what_;
};

// Integers are JSON numbers or strings: "0x7FFF", "7FFFh" or decimal digits.
std::optional<uint64_t> parse_integer_text(std::string_view text);

std::optional<uint64_t> read_uint(Checker& c, const json& v, const std::string& pointer,
                                  uint64_t min, uint64_t max);
std::optional<uint8_t> read_u8(Checker& c, const json& v, const std::string& pointer,
                               uint64_t min = 0, uint64_t max = 0xFF);
std::optional<uint16_t> read_u16(Checker& c, const json& v, const std::string& pointer);
std::optional<uint32_t> read_u32(Checker& c, const json& v, const std::string& pointer);
// A link width in bits: 2, 4, 8 or 16.
std::optional<uint8_t> read_width(Checker& c, const json& v, const std::string& pointer);
std::optional<bool> read_bool(Checker& c, const json& v, const std::string& pointer);
std::optional<std::string> read_string(Checker& c, const json& v, const std::string& pointer);
// A JSON array; reports anything else.
const json* read_array(Checker& c, const json& v, const std::string& pointer,
                       std::string_view what);

// The closest allowed key to a misspelt one, when it is close enough to suggest.
std::optional<std::string> closest_key(std::string_view key,
                                       std::initializer_list<std::string_view> allowed);

}  // namespace htfabric::cli
