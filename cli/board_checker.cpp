/*
 * Reads the values of a JSON board file strictly and gathers the mistakes instead of stopping at
 * the first. Members checks an object's keys, the read_ functions check one value each, and both
 * report through a Checker, which turns a JSON pointer into a line and column. A reader that fails
 * has already reported why and returns an empty optional or a null pointer, so its caller need not
 * report again. Errors and warnings pile up in the Checker until they are taken, sorted by
 * position.
 */
#include "cli/board_checker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "sim/register_codes.h"

namespace htfabric::cli {

void Checker::error(const std::string& pointer, std::string message) {
  error_at(positions_.value(pointer), pointer, std::move(message));
}

// Points at the key instead of its value, for mistakes in the name itself, such as an unknown key.
void Checker::key_error(const std::string& pointer, std::string message) {
  error_at(positions_.key(pointer), pointer, std::move(message));
}

void Checker::string_error(const std::string& pointer, size_t index, std::string message) {
  error_at(positions_.inside_string(pointer, index), pointer, std::move(message));
}

void Checker::error_at(TextPosition at, const std::string& pointer, std::string message) {
  errors_.push_back(
      Diagnostic{file_, at.line, at.column, shorten_pointer(pointer), std::move(message)});
}

void Checker::warning(const std::string& pointer, std::string message) {
  const TextPosition at = positions_.value(pointer);
  warnings_.push_back(
      Diagnostic{file_, at.line, at.column, shorten_pointer(pointer), std::move(message), true});
}

void Checker::string_warning(const std::string& pointer, size_t index, std::string message) {
  const TextPosition at = positions_.inside_string(pointer, index);
  warnings_.push_back(
      Diagnostic{file_, at.line, at.column, shorten_pointer(pointer), std::move(message), true});
}

namespace {

std::vector<Diagnostic> in_file_order(std::vector<Diagnostic>& list) {
  // Diagnostics arrive in the order the checks ran. The sort is stable, so those at the same line
  // and column stay in that order.
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  // list is a reference, so a plain return would copy it. The move also empties the Checker's own
  // list: a second take returns only what was reported since.
  return std::move(list);
}

}  // namespace

std::vector<Diagnostic> Checker::take_errors() {
  return in_file_order(errors_);
}

std::vector<Diagnostic> Checker::take_warnings() {
  return in_file_order(warnings_);
}

std::string json_quote(std::string_view s) {
  const auto quote = [](std::string_view t) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would throw by
    // default.
    return json(std::string(t)).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  if (s.size() <= QUOTED_IN_FULL) return quote(s);
  return quote(utf8_prefix(s, QUOTED_BYTES)) + "... (" + std::to_string(s.size()) + " bytes)";
}

std::string describe_type(const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::null:
      return "null";
    case json::value_t::number_float: {
      // The JSON reader keeps every number that is no 64-bit integer as a double.
      const double d = v.get<double>();
      // Infinity has to be caught first, since it passes the next test too. An integer such as
      // 18446744073709551616 (2^64) arrives as a double and is called too large, while 1.5 falls
      // through to the last message.
      if (std::isinf(d)) return "a number out of range (more than 1.8e308 in magnitude)";
      if (d >= 0x1p64) return "a number too large (2^64 or more)";
      if (d < -0x1p63) return "a negative number too large (below -2^63)";
      return "a number with a fraction or exponent";
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "the number " + v.dump();
    default:
      return "a value of another kind";
  }
}

namespace {

// Levenshtein distance in a single row: before pass i, row[j] is the cost of turning the first i -
// 1 characters of a into the first j of b, and diagonal keeps the entry to the left from before it
// was overwritten. Swapped letters cost two edits, so "widht" is 2 away from "width".
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> closest_key(std::string_view key,
                                       std::initializer_list<std::string_view> allowed) {
  // The work in edit_distance grows with the product of both lengths, so long keys get no
  // suggestion.
  if (key.size() > 64) return std::nullopt;
  std::optional<std::string> best;
  size_t best_distance = 3;  // suggest only keys within two edits
  for (std::string_view k : allowed) {
    const size_t d = edit_distance(key, k);
    // Strictly less, so among equally close keys the first in allowed wins.
    if (d < best_distance) {
      best_distance = d;
      best = std::string(k);
    }
  }
  return best;
}

// value must outlive this object, which keeps a pointer to it. If value is no JSON object, the one
// error is raised here and object_ is not set, so get and require return null without a further
// message.
Members::Members(Checker& checker, const json& value, std::string pointer, std::string_view what,
                 std::initializer_list<std::string_view> allowed)
    : checker_(checker), pointer_(std::move(pointer)), what_(what) {
  if (!value.is_object()) {
    checker_.error(pointer_,
                   "expected " + what_ + " (a JSON object), found " + describe_type(value));
    return;
  }
  object_ = &value;
  for (const auto& [key, member] : value.items()) {
    (void)member;
    // An unknown key does not end the loop: each one is reported, and the known members can still
    // be read.
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    std::string message = "unknown key " + json_quote(key) + " in " + what_;
    if (auto suggestion = closest_key(key, allowed)) {
      message += " (did you mean " + json_quote(*suggestion) + "?)";
    } else {
      message += "; expected one of:";
      bool first = true;
      for (std::string_view k : allowed) {
        message += first ? " " : ", ";
        message += k;
        first = false;
      }
    }
    checker_.key_error(pointer_append(pointer_, key), std::move(message));
  }
}

const json* Members::get(std::string_view key, bool null_is_absent) const {
  if (!object_) return nullptr;
  auto it = object_->find(std::string(key));
  if (it == object_->end()) return nullptr;
  if (null_is_absent && it->is_null()) return nullptr;
  return &*it;
}

const json* Members::require(std::string_view key) const {
  if (!object_) return nullptr;
  const json* v = get(key);
  // Reported at the enclosing object, as a missing key has no position of its own.
  if (!v) checker_.error(pointer_, what_ + " lacks the required key " + json_quote(key));
  return v;
}

namespace {

enum class IntegerText { Read, Malformed, TooLarge };

// Reads 31, 0x1F and 1Fh as the same value. The prefix is tested first, so 0x1Fh keeps its h and
// is malformed; the length tests leave a bare 0x or h to the decimal reading, which rejects it. 1F
// without a mark is malformed too.
IntegerText scan_integer_text(std::string_view text, uint64_t* out) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
    base = 16;
    digits.remove_suffix(1);
  }
  if (digits.empty()) return IntegerText::Malformed;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), *out, base);
  // Tested before the range: from_chars passes over all matching digits even on overflow, so an
  // overlong number followed by a stray character is Malformed, not TooLarge. A minus sign is
  // malformed as well, since the target is unsigned.
  if (r.ptr != digits.data() + digits.size()) return IntegerText::Malformed;
  if (r.ec == std::errc::result_out_of_range) return IntegerText::TooLarge;
  return r.ec == std::errc() ? IntegerText::Read : IntegerText::Malformed;
}

}  // namespace

std::optional<uint64_t> parse_integer_text(std::string_view text) {
  uint64_t v = 0;
  if (scan_integer_text(text, &v) != IntegerText::Read) return std::nullopt;
  return v;
}

namespace {

std::string range_text(uint64_t min, uint64_t max) {
  char buf[96];
  if (max > 0xFF) {
    std::snprintf(buf, sizeof buf, "an integer from %llu to %llu (%llXh)",
                  static_cast<unsigned long long>(min), static_cast<unsigned long long>(max),
                  static_cast<unsigned long long>(max));
  } else {
    std::snprintf(buf, sizeof buf, "an integer from %llu to %llu",
                  static_cast<unsigned long long>(min), static_cast<unsigned long long>(max));
  }
  return buf;
}

}  // namespace

std::optional<uint64_t> read_uint(Checker& c, const json& v, const std::string& pointer,
                                  uint64_t min, uint64_t max) {
  std::optional<uint64_t> value;
  if (v.is_number_unsigned()) {
    value = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    // Non-negative integers were taken by the branch above, so this one is negative.
    c.error(pointer, "expected " + range_text(min, max) + ", found " + describe_type(v));
    return std::nullopt;
  } else if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    value = parse_integer_text(text);
    uint64_t ignored = 0;
    // parse_integer_text does not say why it failed; the second scan picks out overflow, where the
    // hint about notation below would mislead.
    if (!value && scan_integer_text(text, &ignored) == IntegerText::TooLarge) {
      c.error(pointer, "expected " + range_text(min, max) + ", found the string " +
                           json_quote(text) + ", an integer too large (2^64 or more)");
      return std::nullopt;
    }
    if (!value) {
      c.error(pointer,
              "expected " + range_text(min, max) +
                  " (a number, or a string such as \"0x1F\" or \"1Fh\"), found the string " +
                  json_quote(v.get_ref<const std::string&>()));
      return std::nullopt;
    }
  } else {
    c.error(pointer, "expected " + range_text(min, max) + ", found " + describe_type(v));
    return std::nullopt;
  }
  if (*value < min || *value > max) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*value));
    c.error(pointer, std::string(buf) + " is out of range: expected " + range_text(min, max));
    return std::nullopt;
  }
  return value;
}

std::optional<uint8_t> read_u8(Checker& c, const json& v, const std::string& pointer, uint64_t min,
                               uint64_t max) {
  auto r = read_uint(c, v, pointer, min, max);
  if (!r) return std::nullopt;
  // Lossless only while the caller's max is at most 255: 256 would become 0.
  return static_cast<uint8_t>(*r);
}

std::optional<uint16_t> read_u16(Checker& c, const json& v, const std::string& pointer) {
  auto r = read_uint(c, v, pointer, 0, 0xFFFF);
  if (!r) return std::nullopt;
  return static_cast<uint16_t>(*r);
}

std::optional<uint32_t> read_u32(Checker& c, const json& v, const std::string& pointer) {
  auto r = read_uint(c, v, pointer, 0, 0xFFFFFFFFull);
  if (!r) return std::nullopt;
  return static_cast<uint32_t>(*r);
}

std::optional<uint8_t> read_width(Checker& c, const json& v, const std::string& pointer) {
  std::optional<uint64_t> value;
  if (v.is_number_unsigned()) value = v.get<uint64_t>();
  if (v.is_string()) value = parse_integer_text(v.get_ref<const std::string&>());
  if (!value) {
    c.error(pointer, "expected a link width of 2, 4, 8 or 16 bits, found " + describe_type(v));
    return std::nullopt;
  }
  // The size is tested before the cast, or 264 would be cut to 8 and pass as a width.
  if (*value > 0xFF || !sim::link_width_code(static_cast<uint8_t>(*value))) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*value));
    c.error(pointer, std::string(buf) + " is no link width: expected 2, 4, 8 or 16 bits");
    return std::nullopt;
  }
  return static_cast<uint8_t>(*value);
}

std::optional<bool> read_bool(Checker& c, const json& v, const std::string& pointer) {
  // No conversion is tried: 0, 1 and the string "true" are errors.
  if (v.is_boolean()) return v.get<bool>();
  c.error(pointer, "expected true or false, found " + describe_type(v));
  return std::nullopt;
}

std::optional<std::string> read_string(Checker& c, const json& v, const std::string& pointer) {
  if (v.is_string()) return v.get<std::string>();
  c.error(pointer, "expected a string, found " + describe_type(v));
  return std::nullopt;
}

const json* read_array(Checker& c, const json& v, const std::string& pointer,
                       std::string_view what) {
  // The pointer returned is to v itself, so it lasts only as long as v does.
  if (v.is_array()) return &v;
  c.error(pointer, "expected " + std::string(what) + " (a JSON array), found " + describe_type(v));
  return nullptr;
}

}  // namespace htfabric::cli
