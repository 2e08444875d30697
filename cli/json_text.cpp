/*
 * Parses JSON with comments into a value and records where each value and member name stands in
 * the text. Parser reads by recursive descent and fills JsonPositions, a parallel tree of nodes,
 * as it goes: a node is added before its value is parsed, a container gets its child list before
 * its children, and an object's list is sorted once its members are read. JsonPositions::find then
 * walks that tree by JSON pointer, so that a message about a value can give its line and column.
 * The first syntax error ends the parse and leaves a null value.
 */
#include "cli/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace htfabric::cli {

// Escapes '~' and '/' so that a '/' in a pointer only ever separates segments: the key "a/b~c"
// appends "/a~1b~0c". find reverses this.
std::string pointer_append(const std::string& parent, std::string_view key) {
  std::string out = parent;
  out += '/';
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string pointer_append(const std::string& parent, size_t index) {
  return parent + "/" + std::to_string(index);
}

std::string_view utf8_prefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back: for a two-byte character after "a", a max of 2 keeps only "a".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

namespace {

// One segment of a pointer, with its leading '/', as messages show it.
void append_shortened_segment(std::string& out, std::string_view segment) {
  if (segment.size() <= QUOTED_IN_FULL) {
    out.append(segment);
    return;
  }
  // The extra byte is for the leading '/'.
  std::string_view kept = utf8_prefix(segment, QUOTED_BYTES + 1);
  if (!kept.empty() && kept.back() == '~') kept.remove_suffix(1);  // half of an escape
  out.append(kept);
  out += "...";
}

}  // namespace

// Shortens each segment by itself, so a long name cannot hide the segments after it.
std::string shorten_pointer(std::string_view pointer) {
  std::string out;
  size_t start = 0;
  while (start < pointer.size()) {
    size_t end = pointer.find('/', start + 1);
    if (end == std::string_view::npos) end = pointer.size();
    append_shortened_segment(out, pointer.substr(start, end - start));
    start = end;
  }
  return out;
}

// Starts afresh with the root as node 0, which is where find begins.
uint32_t JsonPositions::add_root() {
  nodes_.clear();
  names_.clear();
  children_.clear();
  nodes_.emplace_back();
  return 0;
}

// Needs make_container to have run on `object`. Names share one buffer and a node keeps only
// offset and length. An unlisted member still has a parent, so pointer_of can name it, but find
// cannot reach it.
uint32_t JsonPositions::add_member(uint32_t object, std::string_view name, TextPosition name_at,
                                   bool listed) {
  Node n;
  n.parent = object;
  n.member = true;
  n.name = name_at;
  n.name_offset = static_cast<uint32_t>(names_.size());
  n.name_length = static_cast<uint32_t>(name.size());
  names_.append(name);
  const auto id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(n);
  if (listed) children_[nodes_[object].children].push_back(id);
  return id;
}

uint32_t JsonPositions::add_element(uint32_t array, size_t index) {
  Node n;
  n.parent = array;
  // An element has no name, so this field holds its index instead; the member flag tells the two
  // uses apart.
  n.name_offset = static_cast<uint32_t>(index);
  const auto id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(n);
  children_[nodes_[array].children].push_back(id);
  return id;
}

void JsonPositions::set_value(uint32_t node, TextPosition at, bool plain_string) {
  nodes_[node].value = at;
  nodes_[node].plain_string = plain_string;
}

// A node refers to its child list by index, which stays valid when children_ grows and its lists
// move.
void JsonPositions::make_container(uint32_t node) {
  nodes_[node].children = static_cast<uint32_t>(children_.size());
  children_.emplace_back();
}

// find's binary search over members needs this order. The parser calls it after a failed object
// too, so the members read up to then can be looked up.
void JsonPositions::finish_object(uint32_t node) {
  std::vector<uint32_t>& list = children_[nodes_[node].children];
  std::sort(list.begin(), list.end(),
            [&](uint32_t a, uint32_t b) { return name_of(nodes_[a]) < name_of(nodes_[b]); });
  list.shrink_to_fit();
}

std::string JsonPositions::pointer_of(uint32_t node) const {
  std::vector<uint32_t> path;
  // Collects nodes from the bottom up, to be written in reverse. The root adds no segment, so both
  // the root and NONE give an empty pointer.
  for (uint32_t n = node; n != NONE && nodes_[n].parent != NONE; n = nodes_[n].parent) {
    path.push_back(n);
  }
  std::string out;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Node& n = nodes_[*it];
    if (n.member) {
      // Only the start of a long name is shown, so only that much is escaped.
      const std::string_view name = utf8_prefix(name_of(n), QUOTED_IN_FULL);
      std::string segment = pointer_append("", name);
      // The dots also keep the segment over the limit. Even if the cut dropped three more bytes to
      // keep a character whole, '/' and "..." bring it to QUOTED_IN_FULL + 1, so the next call
      // shortens it.
      if (name.size() < n.name_length) segment += "...";
      append_shortened_segment(out, segment);
    } else {
      out += pointer_append("", size_t{n.name_offset});
    }
  }
  return out;
}

// Returns the deepest node that the pointer reaches, with `exact` true only if the whole pointer
// matched. The empty pointer is the root, and NONE comes back only when there are no nodes.
uint32_t JsonPositions::find(const std::string& pointer, bool* exact) const {
  *exact = false;
  if (nodes_.empty()) return NONE;
  uint32_t at = 0;
  size_t start = 0;
  while (start < pointer.size()) {
    if (pointer[start] != '/') return at;
    size_t end = pointer.find('/', start + 1);
    if (end == std::string::npos) end = pointer.size();
    std::string segment;
    for (size_t i = start + 1; i < end; ++i) {
      // Both escapes are undone in a single pass, so that the result of one is not read as the
      // start of another: "~01" becomes "~1", not "/".
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        segment += pointer[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        segment += pointer[i];
      }
    }
    const Node& n = nodes_[at];
    if (n.children == NONE) return at;
    const std::vector<uint32_t>& list = children_[n.children];
    uint32_t next = NONE;
    if (list.empty()) return at;
    // A container holds only members or only elements, so its first child tells which lookup
    // applies.
    if (nodes_[list.front()].member) {
      auto it = std::lower_bound(
          list.begin(), list.end(), segment,
          [&](uint32_t c, const std::string& s) { return name_of(nodes_[c]) < s; });
      if (it != list.end() && name_of(nodes_[*it]) == segment) next = *it;
    } else {
      size_t index = 0;
      auto r = std::from_chars(segment.data(), segment.data() + segment.size(), index);
      // The whole segment must be a number within the array: "2x" stops short of the end and
      // matches nothing.
      if (r.ec == std::errc() && r.ptr == segment.data() + segment.size() && index < list.size()) {
        next = list[index];
      }
    }
    if (next == NONE) return at;
    at = next;
    start = end;
  }
  *exact = true;
  return at;
}

TextPosition JsonPositions::value(const std::string& pointer) const {
  bool exact = false;
  const uint32_t n = find(pointer, &exact);
  // For a pointer that leads nowhere this is the nearest enclosing value: "/a/b" gives the
  // position of "/a" when that has no "b".
  return n == NONE ? TextPosition{} : nodes_[n].value;
}

TextPosition JsonPositions::key(const std::string& pointer) const {
  bool exact = false;
  const uint32_t n = find(pointer, &exact);
  if (n == NONE) return TextPosition{};
  // Elements, the root and inexact matches have no name to point at, so their value's position
  // stands in.
  return exact && nodes_[n].member ? nodes_[n].name : nodes_[n].value;
}

// Points at one byte of a string's contents. For a plain string starting at column 10, index 0
// gives column 11.
TextPosition JsonPositions::inside_string(const std::string& pointer, size_t index) const {
  bool exact = false;
  const uint32_t n = find(pointer, &exact);
  if (n == NONE) return TextPosition{};
  TextPosition at = nodes_[n].value;
  if (!exact || !nodes_[n].plain_string) return at;
  // The opening quote is at the value's column; byte 0 follows it. Plain strings hold no line
  // break, so the line stays.
  at.column += static_cast<int>(index) + 1;
  return at;
}

namespace {

using nlohmann::json;

// Reads the text once, with pos_ as the shared cursor. The parse methods return something even
// after a failure, so callers test failed_ before using a result or reading on.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    // A UTF-8 byte-order mark, as some editors write, is no part of the text; columns on the
    // first line count from after it.
    if (text_.substr(0, UTF8_BYTE_ORDER_MARK.size()) == UTF8_BYTE_ORDER_MARK) {
      pos_ = UTF8_BYTE_ORDER_MARK.size();
    }
    line_starts_.push_back(pos_);
    // Lines end in LF, CR LF or a lone CR.
    for (size_t i = pos_; i < text_.size(); ++i) {
      if (text_[i] == '\n' ||
          (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
        // In CR LF the CR is passed over and the LF starts the line, so the pair counts as one
        // break.
        line_starts_.push_back(i + 1);
      }
    }
  }

  ParsedJson run() {
    ParsedJson out;
    // The helpers write through out_, which points at this local result and is therefore cleared
    // before returning.
    out_ = &out;
    const uint32_t root = out.positions.add_root();
    skip_space();
    if (!failed_) {
      if (at_end()) {
        fail(root, "the file holds no JSON value (expected a board object)");
      } else {
        out.value = parse_value(root, 0);
        if (!failed_) {
          skip_space();
          if (!failed_ && !at_end()) fail(root, "unexpected text after the end of the document");
        }
      }
    }
    // A partly built value is dropped, while the positions and repeated names gathered so far stay
    // in the result.
    if (failed_) out.value = json();
    out_ = nullptr;
    return out;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::vector<size_t> line_starts_;
  ParsedJson* out_ = nullptr;
  bool failed_ = false;

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  TextPosition position_of(size_t offset) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const size_t line_index = static_cast<size_t>(it - line_starts_.begin()) - 1;
    TextPosition p;
    p.line = static_cast<int>(line_index) + 1;
    p.column = static_cast<int>(offset - line_starts_[line_index]) + 1;
    return p;
  }

  void fail_at(size_t offset, uint32_t node, std::string message) {
    // Only the first failure is kept, since later ones may merely follow from it.
    if (failed_) return;
    failed_ = true;
    out_->error =
        JsonSyntaxError{position_of(offset), out_->positions.pointer_of(node), std::move(message)};
  }
  void fail(uint32_t node, std::string message) { fail_at(pos_, node, std::move(message)); }

  // Whitespace and comments.
  void skip_space() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
        continue;
      }
      // A '/' that opens no comment is left in place, and the caller reports it as an unexpected
      // character.
      if (c != '/') return;
      if (pos_ + 1 >= text_.size()) return;
      const char next = text_[pos_ + 1];
      if (next == '/') {
        while (!at_end() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        continue;
      }
      if (next != '*') return;
      const size_t start = pos_;
      const size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) {
        // A comment belongs to no value, so the error carries an empty pointer.
        fail_at(start, JsonPositions::NONE, "unterminated /* comment");
        pos_ = text_.size();
        return;
      }
      pos_ = end + 2;
    }
  }

  std::string describe_here() const {
    if (at_end()) return "the end of the file";
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    // Control and non-ASCII bytes are shown by number, to keep messages printable: a tab reads
    // "byte 09h".
    if (c < 0x20 || c >= 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      return std::string("byte ") + hex[c >> 4] + hex[c & 15] + "h";
    }
    return std::string("'") + static_cast<char>(c) + "'";
  }

  // Expects the cursor on the value's first character, with space already skipped. The root has
  // depth 0 and each container adds one, so the check also bounds the recursion.
  json parse_value(uint32_t node, int depth) {
    if (depth > MAX_JSON_DEPTH) {
      fail(node, "nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
      return json();
    }
    const size_t start = pos_;
    const char c = peek();
    if (c == '{') {
      out_->positions.set_value(node, position_of(start), false);
      // The child list must exist before parse_object adds its first member.
      out_->positions.make_container(node);
      json obj = parse_object(node, depth);
      out_->positions.finish_object(node);
      return obj;
    }
    if (c == '[') {
      out_->positions.set_value(node, position_of(start), false);
      out_->positions.make_container(node);
      return parse_array(node, depth);
    }
    if (c == '"') {
      bool plain = true;
      std::string s = parse_string(node, &plain);
      // Set after the string is read, because only then is it known whether it held an escape.
      out_->positions.set_value(node, position_of(start), plain);
      return json(std::move(s));
    }
    out_->positions.set_value(node, position_of(start), false);
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number(node);
    if (match_word("true")) return json(true);
    if (match_word("false")) return json(false);
    if (match_word("null")) return json(nullptr);
    if (c == '\'') {
      fail(node, "strings take double quotes, not single quotes");
    } else if (c == ']' || c == '}') {
      fail(node, "expected a value before " + describe_here() + " (a trailing comma?)");
    } else {
      fail(node, "expected a value (object, array, string, number, true, false or null), found " +
                     describe_here());
    }
    return json();
  }

  // Matches a whole word only: "true," matches and "trueish" does not. On a mismatch the cursor
  // stays, so the next word can be tried at the same place.
  bool match_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    const size_t after = pos_ + word.size();
    if (after < text_.size()) {
      const char n = text_[after];
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '_') {
        return false;
      }
    }
    pos_ = after;
    return true;
  }

  json parse_object(uint32_t node, int depth) {
    json obj = json::object();
    ++pos_;  // '{'
    skip_space();
    if (failed_) return obj;
    if (peek() == '}') {
      ++pos_;
      return obj;
    }
    while (true) {
      skip_space();
      if (failed_) return obj;
      if (peek() != '"') {
        // An empty object has returned above, so a '}' at this point can only follow a comma.
        if (peek() == '}') {
          fail(node, "expected a member name after ',' (a trailing comma?)");
        } else {
          fail(node, "expected a member name in double quotes, found " + describe_here());
        }
        return obj;
      }
      const size_t key_start = pos_;
      bool plain = true;
      std::string key = parse_string(node, &plain);
      if (failed_) return obj;
      // A name given twice keeps its first member: the repeated one is read (for its syntax and
      // its own repeated names) but left out of the value and of lookups.
      const bool duplicate = obj.contains(key);
      // Added before the ':' is checked, so that errors from here on name this member. The name is
      // copied, which lets `key` be moved into the object below.
      const uint32_t member =
          out_->positions.add_member(node, key, position_of(key_start), !duplicate);
      skip_space();
      if (failed_) return obj;
      if (peek() != ':') {
        fail(member, "expected ':' after the member name, found " + describe_here());
        return obj;
      }
      ++pos_;
      skip_space();
      if (failed_) return obj;
      if (duplicate) {
        // Recorded before the value is read, so a repeated name comes ahead of any repeated names
        // inside its value.
        out_->duplicate_keys.push_back(
            DuplicateKey{out_->positions.pointer_of(member), position_of(key_start)});
        parse_value(member, depth + 1);
        if (failed_) return obj;
      } else {
        json v = parse_value(member, depth + 1);
        if (failed_) return obj;
        obj.emplace(std::move(key), std::move(v));
      }
      skip_space();
      if (failed_) return obj;
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return obj;
      }
      fail(node, "expected ',' or '}' after a member, found " + describe_here());
      return obj;
    }
  }

  json parse_array(uint32_t node, int depth) {
    json arr = json::array();
    ++pos_;  // '['
    skip_space();
    if (failed_) return arr;
    if (peek() == ']') {
      ++pos_;
      return arr;
    }
    while (true) {
      skip_space();
      if (failed_) return arr;
      // The element is not in the array yet, so the size is its index. A ']' right after a comma
      // also gets here, and parse_value reports it as a trailing comma.
      json v = parse_value(out_->positions.add_element(node, arr.size()), depth + 1);
      if (failed_) return arr;
      arr.push_back(std::move(v));
      skip_space();
      if (failed_) return arr;
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return arr;
      }
      fail(node, "expected ',' or ']' after an element, found " + describe_here());
      return arr;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // On success the cursor is past the four digits; on failure it rests on the offending character,
  // where the error points. "00e9" builds up 0, 0, 0xE, 0xE9.
  bool read_hex4(uint32_t node, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = pos_ < text_.size() ? hex_digit(text_[pos_]) : -1;
      if (d < 0) {
        fail(node, "expected four hexadecimal digits after \\u");
        return false;
      }
      v = (v << 4) | static_cast<uint32_t>(d);
      ++pos_;
    }
    *out = v;
    return true;
  }

  // Expects a code point no higher than 0x10FFFF and no surrogate, which parse_string has ruled
  // out. For example, 0xE9 becomes the bytes C3 A9.
  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The length of the well-formed UTF-8 sequence (of two to four bytes) that `text` starts with,
  // or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
  static size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads a byte at once, so `text` must not be empty.
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Leads C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The lead bytes E0, ED, F0 and F4 narrow the second byte: E0 and F0 to exclude overlong
      // forms, ED surrogates, and F4 values past the last code point.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and no byte past the end is
    // read.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
  }

  // Reads member names as well as values, from the opening quote to just past the closing one.
  // `plain` is only ever cleared, so the caller sets it to true first.
  std::string parse_string(uint32_t node, bool* plain) {
    std::string s;
    const size_t start = pos_;
    ++pos_;  // '"'
    while (true) {
      if (at_end()) {
        // Points at the opening quote, since the end of the file would not show which string was
        // left open.
        fail_at(start, node, "unterminated string");
        return s;
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return s;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        fail(node, c == '\n' || c == '\r'
                       ? "unterminated string (a line break inside a string)"
                       : "control character inside a string (write it as an escape)");
        return s;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        // JSON text is UTF-8: a string holding anything else could not be written out again.
        const size_t length = utf8_sequence_length(text_.substr(pos_));
        if (length == 0) {
          fail(node, "a string holds " + describe_here() + ", which is not UTF-8 text");
          return s;
        }
        s.append(text_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      if (c != '\\') {
        s += c;
        ++pos_;
        continue;
      }
      *plain = false;
      // An escape is longer in the text than in the value, \n being two bytes for one, so
      // inside_string cannot count columns in such a string.
      ++pos_;
      if (at_end()) {
        fail_at(start, node, "unterminated string");
        return s;
      }
      const char e = text_[pos_];
      ++pos_;
      switch (e) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!read_hex4(node, &cp)) return s;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // reads together with its first half.
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail(node, "a \\u escape holds a lone low surrogate");
            return s;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              fail(node, "a \\u escape holds a high surrogate without its low surrogate");
              return s;
            }
            pos_ += 2;
            uint32_t low = 0;
            if (!read_hex4(node, &low)) return s;
            if (low < 0xDC00 || low > 0xDFFF) {
              fail(node, "a \\u escape holds a high surrogate without its low surrogate");
              return s;
            }
            // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          // Returns to the backslash, so the error points at the start of the escape.
          pos_ -= 2;
          fail(node,
               "unknown escape in a string (expected one of \\\" \\\\ \\/ \\b \\f \\n "
               "\\r \\t \\uXXXX)");
          return s;
      }
    }
  }

  // Checks the JSON grammar by hand and only then converts, as from_chars alone would accept forms
  // such as "01".
  json parse_number(uint32_t node) {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    // Tested ahead of the leading-zero rule, since "0x10" would otherwise be read as 0 and fail
    // later at the 'x' with a less helpful message.
    if (peek() == '0' && pos_ + 1 < text_.size() &&
        (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      fail_at(start, node, "hexadecimal numbers must be written as strings, e.g. \"0x7FFF\"");
      return json();
    }
    if (peek() == '0') {
      ++pos_;
      if (peek() >= '0' && peek() <= '9') {
        fail_at(start, node, "numbers may not start with 0 (write hexadecimal as \"0x..\")");
        return json();
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      fail(node, "expected a digit, found " + describe_here());
      return json();
    }
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        fail(node, "expected a digit after the decimal point, found " + describe_here());
        return json();
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        fail(node, "expected a digit in the exponent, found " + describe_here());
        return json();
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // Negative integers are kept signed and the others unsigned, so each sign has its full 64-bit
    // range. 18446744073709551615 still fits; one more fails the conversion and falls through to a
    // double.
    if (integral) {
      if (*first == '-') {
        int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        // -0 is the integer zero, as JSON has it: it reads as 0 wherever 0 does.
        if (r.ec == std::errc() && r.ptr == last) return v == 0 ? json(uint64_t{0}) : json(v);
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) return json(v);
      }
    }
    // Integers beyond 64 bits and numbers with a fraction or exponent are kept as doubles, which
    // no board value takes; a number too large even for a double is kept as an infinity and one
    // too small as zero, so that messages can say which it was.
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars reports too large and too small alike and leaves d unchanged, whereas strtod
      // tells them apart: 1e999 gives infinity and 1e-999 ends as 0. The copy supplies the
      // terminating null that strtod needs.
      d = std::strtod(std::string(first, last).c_str(), nullptr);
      if (!std::isinf(d)) d = 0;
    }
    return json(d);
  }
};

}  // namespace

// Each call builds its own Parser, because run starts from the cursor and failure flag that the
// constructor sets up.
ParsedJson parse_json_with_comments(std::string_view text) {
  return Parser(text).run();
}

}  // namespace htfabric::cli
