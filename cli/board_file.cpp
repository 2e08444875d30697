/*
 * Turns board text from a path, standard input or an open stream into a BoardFile or a list of
 * diagnostics. The text is read under a size limit, parsed as JSON with comments and walked once
 * by a loader, which stores values as it goes and reports problems to a shared Checker instead of
 * stopping at the first. Processors come first, because coherent links need their families; chain
 * names are matched once processors and chains are both read. A board is handed out only if no
 * error was recorded, so placeholder values left by failed reads go no further.
 */
#include "cli/board_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "cli/board_checker.h"
#include "cli/board_losses.h"
#include "cli/board_topology.h"
#include "cli/event_catalogue.h"
#include "sim/family_description.h"

namespace htfabric::cli {

// Gives "file:line:column: error: pointer: message", for example "a.json:4:7: error:
// /processors/0/cores: ...". The root of the document has an empty pointer, shown as "/" so that
// the field is not blank.
std::string Diagnostic::format() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) +
         (warning ? ": warning: " : ": error: ") + (pointer.empty() ? "/" : pointer) + ": " +
         message;
}

namespace {

// Board positions are node numbers' worth of processors: node numbers have three bits.
constexpr size_t MAX_PROCESSORS = 8;
// The module records 64 links in all, one per chain device; walking a chain it reads the next
// device before it finds the table full, so no device behind the 65th is ever reached.
constexpr size_t MAX_CHAIN_DEVICES = 65;
// Chain names label the reports; a longer name is refused.
constexpr size_t MAX_CHAIN_NAME_BYTES = 64;

// The number of links, not the highest link number: callers use the result minus one as the upper
// bound of a range.
int processor_link_count(sim::Family family) {
  return sim::family_description(family).link_count;
}

// Accepts four fixed names and two numbered forms. The match is exact, so case and surrounding
// spaces count.
bool is_known_link_fault(const std::string& f) {
  if (f == "fail-once" || f == "fail-stuck" || f == "end-of-chain" || f == "tx-off") return true;
  auto numbered = [&](std::string_view prefix, uint64_t min, uint64_t max) {
    if (f.rfind(prefix, 0) != 0) return false;
    std::string_view digits(f);
    digits.remove_prefix(prefix.size());
    if (digits.empty()) return false;
    // Digits are checked before the conversion because parse_integer_text also takes hexadecimal
    // forms: "crc:2" passes, while "crc:0x2" stops at the "x". "crc:4" gets through this loop and
    // fails the range test below.
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
    }
    auto v = parse_integer_text(digits);
    return v && *v >= min && *v <= max;
  };
  return numbered("crc:", 1, 3) || numbered("type:", 0, 31);
}

// Access indices are counted in 32 bits in board files: far more accesses than any run makes.
constexpr uint64_t MAX_ACCESS_INDEX = 0xFFFFFFFFu;

// The names accepted in a device's `faults`. A set serves both the lookup and the message for an
// unknown name, where join lists its members in alphabetical order.
const std::set<std::string> DEVICE_FAULTS = {"ignore-unit-id", "no-slave", "no-cap-list",
                                             "cap-loop", "cap-self-loop"};
const std::set<std::string> DEVICE_CAPABILITIES = {"retry", "gen3", "msi", "pm", "vendor"};
const std::set<std::string> VERIFIER_CHECKS = {"requests",    "responses", "broadcasts",
                                               "config-maps", "chains",    "links"};

std::string join(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Walks a parsed board and fills `out_`. A bad value is reported to the checker and then skipped
// or replaced by a placeholder, so that one run can show many errors; the caller must therefore
// test the checker before using the result. An object serves one load: the maps below collect
// references across the whole board, and `out_` is moved out at the end.
class BoardLoader {
 public:
  explicit BoardLoader(Checker& checker) : c_(checker) {}

  // The order of the steps matters. Processors fill `families_`, the link ends taken by chains and
  // the chain references; coherent links then test their ends against the first two. The reference
  // check comes after both processors and chains. Each section is read even if an earlier one had
  // errors.
  BoardFile load(const json& root) {
    Members top(c_, root, "", "the board",
                {"name", "extended_config", "bootstrap", "processors", "coherent_links", "chains",
                 "platform", "access_faults", "expect"});
    if (!top.is_object()) return std::move(out_);
    if (const json* v = top.get("name")) {
      if (auto s = read_string(c_, *v, top.at("name"))) out_.board.name = *s;
    }
    // A null counts as absent here, which leaves the optional unset so that resolving the defaults
    // decides. `name` and `bootstrap` are plain members instead: they are assigned only when the
    // read succeeds and otherwise keep their initial value.
    if (const json* v = top.get("extended_config", true)) {
      out_.board.extended_config = read_bool(c_, *v, top.at("extended_config"));
    }
    if (const json* v = top.get("bootstrap")) {
      if (auto b = read_bool(c_, *v, top.at("bootstrap"))) out_.board.bootstrap = *b;
    }
    if (const json* v = top.require("processors")) processors(*v, top.at("processors"));
    if (const json* v = top.get("coherent_links")) coherent_links(*v, top.at("coherent_links"));
    if (const json* v = top.get("chains")) chains(*v, top.at("chains"));
    // Runs even when the board has no "chains" member, since a processor link may still name a
    // chain that then does not exist.
    check_chain_references();
    if (const json* v = top.get("platform")) platform(*v, top.at("platform"));
    if (const json* v = top.get("access_faults")) access_faults(*v, top.at("access_faults"));
    if (const json* v = top.get("expect")) expect(*v, top.at("expect"));
    return std::move(out_);
  }

 private:
  Checker& c_;
  BoardFile out_;
  // Families by position, for link ranges; a processor whose family was unreadable counts as
  // family 10h so that its links are still checked.
  std::vector<sim::Family> families_;
  // (position, link) -> where that end was first used.
  std::map<std::pair<int, int>, std::string> ends_used_;
  // chain name -> the "chain" value that attaches it.
  std::map<std::string, std::string> chain_refs_;
  std::map<std::string, std::string> chain_keys_;  // chain name -> its pointer under /chains

  // ---- processors ----

  void processors(const json& v, const std::string& ptr) {
    const json* list = read_array(c_, v, ptr, "a list of processors");
    if (!list) return;
    if (list->empty()) {
      c_.error(ptr, "a board needs at least one processor");
      return;
    }
    // Refused as a whole rather than cut to the first eight, so no processor is read and no
    // position is known to the later sections.
    if (list->size() > MAX_PROCESSORS) {
      c_.error(ptr, "a board holds at most " + std::to_string(MAX_PROCESSORS) +
                        " processors (node numbers have three bits), this one lists " +
                        std::to_string(list->size()));
      return;
    }
    // A separate pass that fills `families_` for all positions and reports nothing; processor()
    // reads the same member again and reports a bad one, so a wrong family gives one error, not
    // two.
    for (size_t i = 0; i < list->size(); ++i) families_.push_back(peek_family((*list)[i]));
    for (size_t i = 0; i < list->size(); ++i) {
      out_.board.processors.push_back(processor((*list)[i], pointer_append(ptr, i), i));
    }
  }

  // Falls back to family 10h for a value that is not an object, a missing or non-string family and
  // an unknown name.
  static sim::Family peek_family(const json& p) {
    if (!p.is_object()) return sim::Family::F10h;
    auto it = p.find("family");
    if (it == p.end() || !it->is_string()) return sim::Family::F10h;
    auto f = parse_family(it->get<std::string>());
    return f.value_or(sim::Family::F10h);
  }

  // Takes the family number in the notations people write, in either case: "10h", "0x10" and
  // decimal "16" are one family, "0Fh", "0xF" and decimal "15" the other. A bare "10" is not
  // accepted, as it could be read in either base. The argument is a copy, so lowering it leaves
  // the caller's string intact for the message.
  static std::optional<sim::Family> parse_family(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (s == "10h" || s == "0x10" || s == "16") return sim::Family::F10h;
    if (s == "0fh" || s == "0x0f" || s == "0xf" || s == "fh" || s == "15") return sim::Family::F0Fh;
    return std::nullopt;
  }

  // The family has to be read before the capacity, the southbridge link and the links, because it
  // decides which capacities can be encoded and how many links there are. `index` is the
  // processor's position on the board, needed to record which of its links carry chains.
  sim::Processor processor(const json& v, const std::string& ptr, size_t index) {
    sim::Processor p;
    Members m(c_, v, ptr, "a processor",
              {"family", "model", "stepping", "cores", "disabled_cores", "capacity",
               "southbridge_link", "links", "registers", "answers"});
    if (!m.is_object()) return p;
    if (const json* f = m.get("family")) {
      auto s = read_string(c_, *f, m.at("family"));
      if (s) {
        if (auto fam = parse_family(*s)) {
          p.family = *fam;
        } else {
          c_.error(m.at("family"),
                   "expected the family \"10h\" or \"0Fh\", found " + json_quote(*s));
        }
      }
    }
    // Model, stepping and the southbridge link are optionals, so null and absence both leave them
    // for the defaults to fill. The other members have fixed defaults and are overwritten only by
    // a value that reads correctly.
    if (const json* f = m.get("model", true)) p.model = read_u8(c_, *f, m.at("model"));
    if (const json* f = m.get("stepping", true)) {
      p.stepping = read_u8(c_, *f, m.at("stepping"), 0, 15);
    }
    if (const json* f = m.get("cores")) {
      // F3:E8h bits 13:12 hold cores - 1.
      if (auto n = read_u8(c_, *f, m.at("cores"), 1, 4)) p.cores = *n;
    }
    if (const json* f = m.get("disabled_cores")) {
      if (auto n = read_u8(c_, *f, m.at("disabled_cores"), 0, 15)) p.disabled_cores = *n;
    }
    if (const json* f = m.get("capacity")) capacity(*f, m.at("capacity"), &p);
    const int links = processor_link_count(p.family);
    // Link numbers start at 0, so a family with four links would accept 0 to 3.
    if (const json* f = m.get("southbridge_link", true)) {
      p.southbridge_link =
          read_u8(c_, *f, m.at("southbridge_link"), 0, static_cast<uint64_t>(links - 1));
    }
    if (const json* f = m.get("links")) processor_links(*f, m.at("links"), index, &p);
    if (const json* f = m.get("registers")) registers(*f, m.at("registers"), &p);
    if (const json* f = m.get("answers")) {
      if (auto b = read_bool(c_, *f, m.at("answers"))) p.answers = *b;
    }
    return p;
  }

  // Works in two stages: first the value must be 1, 2, 4 or 8, then the processor's family must
  // have a code for it. Either failure leaves `p->capacity` as it was. A negative number or a
  // fraction is not an unsigned JSON number, so `n` stays empty and the first message is given. A
  // string goes through the common integer parser, so "0x8" means 8.
  void capacity(const json& v, const std::string& ptr, sim::Processor* p) {
    std::optional<uint64_t> n;
    if (v.is_number_unsigned()) n = v.get<uint64_t>();
    if (v.is_string()) n = parse_integer_text(v.get_ref<const std::string&>());
    if (!n || (*n != 1 && *n != 2 && *n != 4 && *n != 8)) {
      c_.error(ptr, "expected a node capacity of 1, 2, 4 or 8, found " + describe_type(v));
      return;
    }
    const sim::FamilyDescription& family = sim::family_description(p->family);
    // A negative code means that this family has no encoding for the capacity. The narrowing cast
    // cannot lose anything, as the value is at most 8 by now.
    if (sim::capacity_code(family, static_cast<uint8_t>(*n)) < 0) {
      c_.error(ptr, std::string("a family ") + family.name +
                        " processor cannot encode a capacity of " + std::to_string(*n) +
                        " nodes (" + family.capacity_list + ")");
      return;
    }
    p->capacity = static_cast<uint8_t>(*n);
  }

  // Reads the links listed for one processor. Two kinds of clash are looked for: a link number
  // listed twice in this list, through `listed`, and a link end used twice on the board, through
  // use_end. The family in `p` must be set already, as it bounds the link numbers.
  void processor_links(const json& v, const std::string& ptr, size_t position, sim::Processor* p) {
    const json* list = read_array(c_, v, ptr, "a list of processor links");
    if (!list) return;
    const int links = processor_link_count(p->family);
    std::map<int, std::string> listed;
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string at = pointer_append(ptr, i);
      Members m(c_, (*list)[i], at, "a processor link",
                {"link", "chain", "width_in", "width_out", "freq_caps", "fault"});
      if (!m.is_object()) continue;
      sim::ProcessorLink l;
      // Stays false when the number is missing or out of range. `l.link` then holds no value from
      // the file, and claiming that end for a chain could produce a second, misleading error about
      // some other link.
      bool link_ok = false;
      if (const json* f = m.require("link")) {
        if (auto n = read_u8(c_, *f, m.at("link"), 0, static_cast<uint64_t>(links - 1))) {
          l.link = *n;
          link_ok = true;
          // emplace does not replace an existing entry, so `it` still names the first mention and
          // the message can point back to it.
          auto [it, fresh] = listed.emplace(*n, m.at("link"));
          if (!fresh) {
            c_.error(m.at("link"), "link " + std::to_string(*n) +
                                       " is listed twice for this processor (first at " +
                                       it->second + ")");
          }
        }
      }
      if (const json* f = m.get("chain", true)) {
        if (auto s = read_string(c_, *f, m.at("chain"))) {
          if (s->empty()) {
            c_.error(m.at("chain"), "expected the name of a chain of /chains, found \"\"");
          } else {
            l.chain = *s;
            // The chain is recorded by name even if the link number was bad, so that the chain is
            // not also reported as attached to nothing. The end itself is claimed just for a link
            // with a chain: a listed link without one may also be the end of a coherent link,
            // where the entry supplies widths, frequencies or faults.
            attach_chain(*s, m.at("chain"));
            if (link_ok) use_end(static_cast<int>(position), l.link, m.at("chain"));
          }
        }
      }
      if (const json* f = m.get("width_in", true))
        l.width_in = read_width(c_, *f, m.at("width_in"));
      if (const json* f = m.get("width_out", true)) {
        l.width_out = read_width(c_, *f, m.at("width_out"));
      }
      if (const json* f = m.get("freq_caps", true)) {
        l.freq_caps = read_u16(c_, *f, m.at("freq_caps"));
      }
      if (const json* f = m.get("fault")) l.faults = link_faults(*f, m.at("fault"));
      // An entry with a bad member is stored too; its error is already recorded, and that keeps
      // the whole board from being handed out.
      p->links.push_back(l);
    }
  }

  // A single fault may stand as a plain string, so "tx-off" and ["tx-off"] give the same result.
  // The lambda handles one name in both cases; what differs is the pointer, which is the member
  // itself for a string and the element for a list. Unknown names are reported and left out, and
  // the rest of the list is still read.
  std::vector<std::string> link_faults(const json& v, const std::string& ptr) {
    std::vector<std::string> faults;
    auto one = [&](const json& f, const std::string& at) {
      auto s = read_string(c_, f, at);
      if (!s) return;
      if (!is_known_link_fault(*s)) {
        c_.error(at, "unknown link fault " + json_quote(*s) +
                         "; expected fail-once, fail-stuck, crc:N (N 1 to 3), end-of-chain, "
                         "tx-off or type:N (N 0 to 31)");
        return;
      }
      faults.push_back(*s);
    };
    if (v.is_string()) {
      one(v, ptr);
    } else if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) one(v[i], pointer_append(ptr, i));
    } else {
      c_.error(ptr, "expected a link fault or a list of them, found " + describe_type(v));
    }
    return faults;
  }

  // Each key names a function and a register, each value is its 32-bit reset value. An entry with
  // a bad key is skipped without looking at its value, and the error is placed on the key; an
  // error in the value is placed on the value.
  void registers(const json& v, const std::string& ptr, sim::Processor* p) {
    if (!v.is_object()) {
      c_.error(ptr,
               "expected an object of register reset values such as "
               "{\"F3:D4\": \"0x0000000E\"}, found " +
                   describe_type(v));
      return;
    }
    for (const auto& [key, value] : v.items()) {
      const std::string at = pointer_append(ptr, key);
      auto reg = parse_register_key(key);
      if (!reg) {
        c_.key_error(at,
                     "expected a register key \"Ff:rrr\" (function 0 to 4, a dword-aligned "
                     "register 000 to FFC in hexadecimal), found " +
                         json_quote(key));
        continue;
      }
      if (auto val = read_u32(c_, value, at)) p->registers[*reg] = *val;
    }
  }

  // Splits "F3:D4" into function 3 and register D4h. An "h" at the end and a "0x" in front are
  // both optional, so "f3:0xD4h" gives the same result. The shortest valid key has four
  // characters, such as "F0:0", and testing the length first is what makes the fixed indices below
  // valid.
  static std::optional<sim::RegisterKey> parse_register_key(const std::string& key) {
    if (key.size() < 4 || (key[0] != 'F' && key[0] != 'f') || key[2] != ':') return std::nullopt;
    if (key[1] < '0' || key[1] > '4') return std::nullopt;
    std::string reg = key.substr(3);
    if (!reg.empty() && (reg.back() == 'h' || reg.back() == 'H')) reg.pop_back();
    if (reg.size() > 2 && reg[0] == '0' && (reg[1] == 'x' || reg[1] == 'X')) reg = reg.substr(2);
    // Counts digits after the prefix and suffix are gone, so "0x0D4" passes with three digits and
    // "00D4" is refused with four.
    if (reg.empty() || reg.size() > 3) return std::nullopt;
    auto n = parse_integer_text("0x" + reg);
    // The low two bits must be clear, since configuration registers are addressed as dwords: D4h
    // passes, D6h leaves 2 and is refused. FFCh is the last dword of the 4 KiB space of a
    // function.
    if (!n || *n > 0xFFC || (*n & 3) != 0) return std::nullopt;
    return sim::RegisterKey{static_cast<uint8_t>(key[1] - '0'), static_cast<uint16_t>(*n)};
  }

  // ---- ends and chains ----

  void use_end(int position, uint8_t link, const std::string& ptr) {
    // One map serves chains and coherent links alike, so a clash between the two kinds is found as
    // well. With a chain on link 1 of processor 0, a coherent end [0, 1] is reported here and the
    // message gives the pointer of the chain. The first user keeps the end.
    auto [it, fresh] = ends_used_.emplace(std::make_pair(position, static_cast<int>(link)), ptr);
    if (!fresh) {
      c_.error(ptr, "link " + std::to_string(link) + " of processor " + std::to_string(position) +
                        " is already used by " + it->second);
    }
  }

  // Records the first link that names a chain and reports any later one. Whether the chain exists
  // cannot be asked yet, because the chains are read after the processors; check_chain_references
  // does that.
  void attach_chain(const std::string& name, const std::string& ptr) {
    auto [it, fresh] = chain_refs_.emplace(name, ptr);
    if (!fresh) {
      c_.error(ptr, "chain " + json_quote(name) + " is already attached at " + it->second +
                        " (a chain hangs off one processor link)");
    }
  }

  // Compares the names in both directions: a reference without a chain is an error on the
  // referring value, a chain without a reference an error on its key. It must run after
  // processors() and chains(), or it would report names that are yet to be read.
  void check_chain_references() {
    for (const auto& [name, ptr] : chain_refs_) {
      if (out_.board.chains.count(name)) continue;
      std::string known;
      for (const auto& [n, chain] : out_.board.chains) {
        (void)chain;
        known += (known.empty() ? "" : ", ") + json_quote(n);
      }
      c_.error(ptr, "no chain named " + json_quote(name) + " in /chains" +
                        (known.empty() ? std::string(" (the board has no chains)")
                                       : " (the board has " + known + ")"));
    }
    // Uses the recorded keys rather than the stored chains, because they carry the pointer needed
    // to place the error on the chain's name.
    for (const auto& [name, ptr] : chain_keys_) {
      if (chain_refs_.count(name)) continue;
      c_.key_error(ptr, "chain " + json_quote(name) +
                            " is attached to no processor link (give a processor link "
                            "\"chain\": " +
                            json_quote(name) + ")");
    }
  }

  // ---- coherent links ----

  void coherent_links(const json& v, const std::string& ptr) {
    const json* list = read_array(c_, v, ptr, "a list of coherent links");
    if (!list) return;
    // Links are read independently, so a bad one is reported and left out while the next ones are
    // still checked, including for ends already taken.
    for (size_t i = 0; i < list->size(); ++i) {
      auto link = coherent_link((*list)[i], pointer_append(ptr, i));
      if (link) out_.board.coherent_links.push_back(*link);
    }
  }

  // Reads [position, link] in dependent steps: the position must exist before its family can be
  // looked up, and the family decides how many links there are. The first failure therefore ends
  // the read with one error. On a board with two processors, [2, 0] fails at the position, with
  // the message that positions run from 0 to 1.
  std::optional<std::pair<int, uint8_t>> link_end(const json& v, const std::string& ptr) {
    if (!v.is_array() || v.size() != 2) {
      c_.error(ptr, "expected a link end [position, link], found " + describe_type(v) +
                        (v.is_array() ? " of " + std::to_string(v.size()) + " elements" : ""));
      return std::nullopt;
    }
    const std::string pos_ptr = pointer_append(ptr, size_t{0});
    const std::string link_ptr = pointer_append(ptr, size_t{1});
    auto pos = read_uint(c_, v[0], pos_ptr, 0, 255);
    if (!pos) return std::nullopt;
    // Guards the index into `families_` just below. The read above merely bounds the number to a
    // byte; the real limit is the number of processors on this board.
    if (*pos >= families_.size()) {
      c_.error(pos_ptr, "processor " + std::to_string(*pos) + " does not exist (" +
                            processor_count_text() + ")");
      return std::nullopt;
    }
    const sim::Family fam = families_[*pos];
    auto l = read_uint(c_, v[1], link_ptr, 0, 255);
    if (!l) return std::nullopt;
    if (*l >= static_cast<uint64_t>(processor_link_count(fam))) {
      c_.error(link_ptr, "link " + std::to_string(*l) + " does not exist on processor " +
                             std::to_string(*pos) + " (family " +
                             sim::family_description(fam).name + ": links 0 to " +
                             std::to_string(processor_link_count(fam) - 1) + ")");
      return std::nullopt;
    }
    return std::make_pair(static_cast<int>(*pos), static_cast<uint8_t>(*l));
  }

  // Completes the message about a missing position; the cases with none and one are worded
  // separately so that the text does not speak of "positions 0 to 0".
  std::string processor_count_text() const {
    if (families_.empty()) return "the board has no processors";
    if (families_.size() == 1) return "the board has 1 processor, position 0";
    return "the board has " + std::to_string(families_.size()) + " processors, positions 0 to " +
           std::to_string(families_.size() - 1);
  }

  // `ok` follows the ends alone: without two valid ends there is no link to store, so the result
  // is empty. Errors in the widths, frequencies or end capabilities do not clear it, as the
  // checker has them and the board is refused anyway. The members after the ends are read in
  // either case, so their errors appear in the same run.
  std::optional<sim::CoherentLink> coherent_link(const json& v, const std::string& ptr) {
    Members m(c_, v, ptr, "a coherent link", {"ends", "width", "freq_caps", "end_caps"});
    if (!m.is_object()) return std::nullopt;
    sim::CoherentLink link;
    bool ok = true;
    if (const json* f = m.require("ends")) {
      const std::string at = m.at("ends");
      if (!f->is_array() || f->size() != 2) {
        c_.error(at, "expected two link ends [[position, link], [position, link]], found " +
                         describe_type(*f));
        ok = false;
      } else {
        std::optional<std::pair<int, uint8_t>> ends[2];
        for (size_t k = 0; k < 2; ++k) ends[k] = link_end((*f)[k], pointer_append(at, k));
        // Both ends must have been read for this comparison. When they are on one processor,
        // neither is claimed, which avoids further errors about ends of a link that cannot exist.
        if (ends[0] && ends[1] && ends[0]->first == ends[1]->first) {
          c_.error(pointer_append(at, size_t{1}),
                   "a coherent link joins two different processors; both ends are on processor " +
                       std::to_string(ends[0]->first));
          ok = false;
        } else {
          // A valid end is claimed even when the other one failed, so that a clash on it is still
          // reported.
          for (size_t k = 0; k < 2; ++k) {
            if (!ends[k]) {
              ok = false;
              continue;
            }
            use_end(ends[k]->first, ends[k]->second, pointer_append(at, k));
            link.ends[k] = *ends[k];
          }
        }
      }
    } else {
      ok = false;
    }
    const json* width = m.get("width", true);
    const json* freq = m.get("freq_caps", true);
    const json* caps = m.get("end_caps", true);
    // The two forms exclude each other even when just one of `width` and `freq_caps` is given. All
    // the members are still read afterwards, to check their values. Null counts as absent for the
    // three of them and does not cause a conflict.
    if (caps && (width || freq)) {
      c_.error(m.at("end_caps"),
               "give either \"width\" and \"freq_caps\" (both ends) or \"end_caps\" (one object "
               "per end), not both");
    }
    if (width) link.width = read_width(c_, *width, m.at("width"));
    if (freq) link.freq_caps = read_u16(c_, *freq, m.at("freq_caps"));
    if (caps) link.end_caps = end_caps(*caps, m.at("end_caps"));
    if (!ok) return std::nullopt;
    return link;
  }

  // Element k describes end k, so both elements must be there even if one is an empty object. A
  // width that is absent or fails to read keeps the initial value in `EndCaps`, while `freq_caps`
  // stays unset when absent or null.
  std::optional<std::array<sim::EndCaps, 2>> end_caps(const json& v, const std::string& ptr) {
    if (!v.is_array() || v.size() != 2) {
      c_.error(ptr, "expected two end objects [{...}, {...}] in the order of \"ends\", found " +
                        describe_type(v));
      return std::nullopt;
    }
    std::array<sim::EndCaps, 2> out{};
    for (size_t k = 0; k < 2; ++k) {
      const std::string at = pointer_append(ptr, k);
      Members m(c_, v[k], at, "an end's capabilities", {"width_in", "width_out", "freq_caps"});
      if (!m.is_object()) continue;
      if (const json* f = m.get("width_in")) {
        if (auto w = read_width(c_, *f, m.at("width_in"))) out[k].width_in = *w;
      }
      if (const json* f = m.get("width_out")) {
        if (auto w = read_width(c_, *f, m.at("width_out"))) out[k].width_out = *w;
      }
      if (const json* f = m.get("freq_caps", true)) {
        out[k].freq_caps = read_u16(c_, *f, m.at("freq_caps"));
      }
    }
    return out;
  }

  // ---- chains ----

  void chains(const json& v, const std::string& ptr) {
    if (!v.is_object()) {
      c_.error(ptr,
               "expected an object of chains by name, such as {\"sb\": {\"devices\": "
               "[{}]}}, found " +
                   describe_type(v));
      return;
    }
    // Each member name is a chain name. The length is tested first, so an over-long name is
    // neither registered nor stored; an empty one is registered but not stored.
    for (const auto& [name, chain_value] : v.items()) {
      const std::string at = pointer_append(ptr, name);
      if (name.size() > MAX_CHAIN_NAME_BYTES) {
        // Not read further: every pointer below it would carry the whole name.
        c_.key_error(at, "the chain name " + json_quote(name) + " is longer than " +
                             std::to_string(MAX_CHAIN_NAME_BYTES) +
                             " bytes; a chain name is a label for the reports");
        continue;
      }
      chain_keys_[name] = at;
      if (name.empty()) {
        c_.key_error(at, "a chain needs a non-empty name");
        continue;
      }
      Members m(c_, chain_value, at, "a chain", {"devices"});
      sim::Chain chain;
      if (const json* d = m.get("devices")) {
        const json* list = read_array(c_, *d, m.at("devices"), "a list of devices");
        if (list && list->size() > MAX_CHAIN_DEVICES) {
          c_.error(m.at("devices"),
                   "a chain holds at most " + std::to_string(MAX_CHAIN_DEVICES) +
                       " devices, the most the module can reach (it records 64 links and finds "
                       "no room for the next device); this one lists " +
                       std::to_string(list->size()));
          // Clearing the pointer skips the devices but still lets the chain be stored, empty. A
          // processor link that names it then finds it, and the length stays the one error about
          // this chain.
          list = nullptr;
        }
        if (list) {
          for (size_t i = 0; i < list->size(); ++i) {
            chain.devices.push_back(device((*list)[i], pointer_append(m.at("devices"), i)));
          }
        }
      }
      out_.board.chains[name] = std::move(chain);
    }
  }

  // Members that are absent or fail to read keep the initial values of `sim::Device`, so {} is a
  // valid device. The position in the chain is not needed here: the caller appends devices in the
  // order of the list, which is their order along the chain.
  sim::Device device(const json& v, const std::string& ptr) {
    sim::Device d;
    Members m(c_, v, ptr, "a device",
              {"id", "units", "upstream_link", "capabilities", "links", "faults"});
    if (!m.is_object()) return d;
    if (const json* f = m.get("id")) {
      if (auto n = read_u32(c_, *f, m.at("id"))) d.id = *n;
    }
    if (const json* f = m.get("units")) {
      // The slave capability's unit count field, bits 25:21.
      if (auto n = read_u8(c_, *f, m.at("units"), 0, 31)) d.units = *n;
    }
    if (const json* f = m.get("upstream_link")) {
      if (auto n = read_u8(c_, *f, m.at("upstream_link"), 0, 1)) d.upstream_link = *n;
    }
    if (const json* f = m.get("capabilities")) {
      d.capabilities = names(*f, m.at("capabilities"), DEVICE_CAPABILITIES, "capability");
    }
    if (const json* f = m.get("links")) device_links(*f, m.at("links"), &d);
    if (const json* f = m.get("faults")) {
      d.faults = names(*f, m.at("faults"), DEVICE_FAULTS, "device fault");
    }
    // Capabilities are laid out from 40h one after another (slave 20h bytes, gen3 30h, the others
    // 10h) and must end by 100h, where the standard configuration header's space ends.
    const bool no_slave = std::find(d.faults.begin(), d.faults.end(), "no-slave") != d.faults.end();
    // With the slave capability, one of each of the five names ends at D0h: 40h + 20h + 30h for
    // gen3 + four times 10h. Repeated names are counted again, as names() keeps them: three more
    // of 10h bytes end exactly at 100h and pass, a fourth reaches 110h and is refused. Both lists
    // must be read before this sum.
    unsigned end = 0x40 + (no_slave ? 0 : 0x20);
    for (const auto& cap : d.capabilities) end += cap == "gen3" ? 0x30 : 0x10;
    if (end > 0x100) {
      c_.error(m.at("capabilities"), "the capabilities take " + std::to_string(end - 0x40) +
                                         " bytes from 40h, more than the C0h bytes below 100h");
    }
    return d;
  }

  // Reads a list of words from a fixed vocabulary; `what` names the kind in messages, such as
  // "capability". Unknown words and values that are not strings are reported and dropped. The
  // order of the file and repeated words are kept.
  std::vector<std::string> names(const json& v, const std::string& ptr,
                                 const std::set<std::string>& allowed, const std::string& what) {
    std::vector<std::string> out;
    const json* list = read_array(c_, v, ptr, "a list of " + what + " names");
    if (!list) return out;
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string at = pointer_append(ptr, i);
      auto s = read_string(c_, (*list)[i], at);
      if (!s) continue;
      if (!allowed.count(*s)) {
        c_.error(at,
                 "unknown " + what + " " + json_quote(*s) + "; expected one of " + join(allowed));
        continue;
      }
      out.push_back(*s);
    }
    return out;
  }

  void device_links(const json& v, const std::string& ptr, sim::Device* d) {
    const json* list = read_array(c_, v, ptr, "a list of the device's links (link 0, link 1)");
    if (!list) return;
    // The error points at the third element, the first one too many. The first two are still read,
    // and the bound in the loop below keeps `i` inside the device's two links.
    if (list->size() > 2) {
      c_.error(pointer_append(ptr, size_t{2}),
               "a device has two links at most (link 0 and link 1)");
    }
    for (size_t i = 0; i < list->size() && i < 2; ++i) {
      const std::string at = pointer_append(ptr, i);
      Members m(c_, (*list)[i], at, "a device link", {"width_in", "width_out", "freq_caps"});
      if (!m.is_object()) continue;
      if (const json* f = m.get("width_in")) {
        if (auto w = read_width(c_, *f, m.at("width_in"))) d->links[i].width_in = *w;
      }
      if (const json* f = m.get("width_out")) {
        if (auto w = read_width(c_, *f, m.at("width_out"))) d->links[i].width_out = *w;
      }
      if (const json* f = m.get("freq_caps")) {
        if (auto n = read_u16(c_, *f, m.at("freq_caps"))) d->links[i].freq_caps = *n;
      }
    }
  }

  // ---- platform ----

  void platform(const json& v, const std::string& ptr) {
    // Most members describe what a platform hook answers, and they share one pattern: absent or
    // null leaves the optional unset, meaning that the hook is not there, while an empty list is a
    // hook without entries. The bus numbers and `notify_event` are plain members that keep their
    // initial value when not given. Values go straight into the board through `p`.
    Members m(c_, v, ptr, "the platform",
              {"bus_first", "bus_limit", "bus_step", "topologies", "skip_link",
               "assign_bus_numbers", "manual_chain_list", "override_device_caps",
               "limit_processor_link", "limit_io_link", "skip_regang", "custom_traffic",
               "custom_buffers", "override_io_port", "override_processor_port", "notify_event"});
    if (!m.is_object()) return;
    sim::Platform& p = out_.board.platform;
    if (const json* f = m.get("bus_first")) {
      if (auto n = read_u8(c_, *f, m.at("bus_first"))) p.bus_first = *n;
    }
    if (const json* f = m.get("bus_limit")) {
      if (auto n = read_u8(c_, *f, m.at("bus_limit"))) p.bus_limit = *n;
    }
    if (const json* f = m.get("bus_step")) {
      if (auto n = read_u8(c_, *f, m.at("bus_step"))) p.bus_step = *n;
    }
    if (const json* f = m.get("topologies", true)) {
      p.topologies = read_topology_list(c_, *f, m.at("topologies"));
    }
    if (const json* f = m.get("skip_link", true)) {
      // Both numbers are limited to 7, the largest value of three bits, so that [0, 3] is accepted
      // and [8, 0] is refused at its first element.
      p.skip_link = tuples<2>(*f, m.at("skip_link"), {"node", "link"}, {7, 7});
    }
    if (const json* f = m.get("assign_bus_numbers", true)) {
      p.assign_bus_numbers =
          entries<sim::AssignBusEntry>(*f, m.at("assign_bus_numbers"),
                                       [&](const Members& e, sim::AssignBusEntry* out) {
                                         node_link(e, &out->node, &out->link);
                                         req_u8(e, "secondary", &out->secondary);
                                         req_u8(e, "subordinate", &out->subordinate);
                                       },
                                       {"node", "link", "secondary", "subordinate"});
    }
    if (const json* f = m.get("manual_chain_list", true)) {
      p.manual_chain_list =
          entries<sim::ManualChainEntry>(*f, m.at("manual_chain_list"),
                                         [&](const Members& e, sim::ManualChainEntry* out) {
                                           node_link(e, &out->node, &out->link);
                                           if (const json* l = e.require("list"))
                                             out->list = manual_list(*l, e.at("list"));
                                         },
                                         {"node", "link", "list"});
    }
    if (const json* f = m.get("override_device_caps", true)) {
      // The callback runs once per entry and fills a fresh one. `node`, `link` and `depth` select
      // the link and are required; the others are the changes to make, and those left out stay
      // unset. The key list at the end must name all the keys that the callback asks for, or a
      // valid key would be reported as unknown.
      p.override_device_caps = entries<sim::DeviceCapsOverride>(
          *f, m.at("override_device_caps"),
          [&](const Members& e, sim::DeviceCapsOverride* out) {
            node_link(e, &out->node, &out->link);
            req_u8(e, "depth", &out->depth);
            opt_u8(e, "device_link", &out->device_link, 1);
            opt_width(e, "width_in", &out->width_in);
            opt_width(e, "width_out", &out->width_out);
            opt_u16(e, "freq_caps", &out->freq_caps);
          },
          {"node", "link", "depth", "device_link", "width_in", "width_out", "freq_caps"});
    }
    if (const json* f = m.get("limit_processor_link", true)) {
      // The two ends are given as [node, link] pairs, and the widths are named by direction from
      // `near` to `far`, so swapping the ends changes which width applies to which direction.
      p.limit_processor_link = entries<sim::ProcessorLinkLimit>(
          *f, m.at("limit_processor_link"),
          [&](const Members& e, sim::ProcessorLinkLimit* out) {
            node_link_pair(e, "near", &out->near);
            node_link_pair(e, "far", &out->far);
            opt_width(e, "width_near_to_far", &out->width_near_to_far);
            opt_width(e, "width_far_to_near", &out->width_far_to_near);
            opt_u16(e, "freq_mask", &out->freq_mask);
          },
          {"near", "far", "width_near_to_far", "width_far_to_near", "freq_mask"});
    }
    if (const json* f = m.get("limit_io_link", true)) {
      p.limit_io_link = entries<sim::IoLinkLimit>(
          *f, m.at("limit_io_link"),
          [&](const Members& e, sim::IoLinkLimit* out) {
            node_link(e, &out->node, &out->link);
            req_u8(e, "depth", &out->depth);
            opt_width(e, "width_down", &out->width_down);
            opt_width(e, "width_up", &out->width_up);
            opt_u16(e, "freq_mask", &out->freq_mask);
          },
          {"node", "link", "depth", "width_down", "width_up", "freq_mask"});
    }
    if (const json* f = m.get("skip_regang", true)) {
      // The links are given by their low two bits, hence the limit of 3: link 6 is written as 2,
      // since 6 & 3 is 2. The shape in an error message shows this, because the element names are
      // printed as they stand here.
      p.skip_regang = tuples<4>(*f, m.at("skip_regang"),
                                {"node_a", "link_a & 3", "node_b", "link_b & 3"}, {7, 3, 7, 3});
    }
    if (const json* f = m.get("custom_traffic", true)) {
      p.custom_traffic = read_bool(c_, *f, m.at("custom_traffic"));
    }
    if (const json* f = m.get("custom_buffers", true)) {
      if (const json* list = read_array(c_, *f, m.at("custom_buffers"), "a list of node numbers")) {
        std::vector<uint8_t> nodes;
        for (size_t i = 0; i < list->size(); ++i) {
          if (auto n = read_u8(c_, (*list)[i], pointer_append(m.at("custom_buffers"), i), 0, 7)) {
            nodes.push_back(*n);
          }
        }
        // Assigned whenever the value is a list, even an empty one; a value of another type leaves
        // the hook unset.
        p.custom_buffers = nodes;
      }
    }
    if (const json* f = m.get("override_io_port", true)) {
      p.override_io_port = entries<sim::IoPortOverride>(
          *f, m.at("override_io_port"),
          [&](const Members& e, sim::IoPortOverride* out) {
            node_link(e, &out->node, &out->link);
            req_u8(e, "depth", &out->depth);
            opt_u8(e, "device_link", &out->device_link, 1);
            opt_width(e, "width_in", &out->width_in);
            opt_width(e, "width_out", &out->width_out);
            opt_u8(e, "freq", &out->freq, 0xFF);
          },
          {"node", "link", "depth", "device_link", "width_in", "width_out", "freq"});
    }
    if (const json* f = m.get("override_processor_port", true)) {
      p.override_processor_port = entries<sim::ProcessorPortOverride>(
          *f, m.at("override_processor_port"),
          [&](const Members& e, sim::ProcessorPortOverride* out) {
            node_link(e, &out->node, &out->link);
            opt_width(e, "width_in", &out->width_in);
            opt_width(e, "width_out", &out->width_out);
            // The frequency is accepted as any byte and is not compared with what the link can do.
            opt_u8(e, "freq", &out->freq, 0xFF);
          },
          {"node", "link", "width_in", "width_out", "freq"});
    }
    if (const json* f = m.get("notify_event")) {
      if (auto b = read_bool(c_, *f, m.at("notify_event"))) p.notify_event = *b;
    }
  }

  // Reads a hook given as a list of objects. Members checks the type and keys of each element,
  // then `fill` reads the values into an entry that starts out zeroed or at its defaults. Elements
  // that are not objects are skipped. An empty result means that the value was not a list; an
  // empty list gives an empty vector, which is a different answer.
  template <class Entry, class Fill>
  std::optional<std::vector<Entry>> entries(const json& v, const std::string& ptr, Fill fill,
                                            std::initializer_list<std::string_view> keys) {
    const json* list = read_array(c_, v, ptr, "a list of hook entries");
    if (!list) return std::nullopt;
    std::vector<Entry> out;
    for (size_t i = 0; i < list->size(); ++i) {
      Members e(c_, (*list)[i], pointer_append(ptr, i), "a hook entry", keys);
      if (!e.is_object()) continue;
      Entry entry{};
      fill(e, &entry);
      out.push_back(entry);
    }
    return out;
  }

  // The counterpart of entries() for hooks whose entries are short arrays of N numbers. `names`
  // and `max` run parallel to the elements: the first builds the shape for messages, "[node,
  // link]" for N = 2, and the second gives the upper bound of each number.
  template <size_t N>
  std::optional<std::vector<std::array<uint8_t, N>>> tuples(const json& v, const std::string& ptr,
                                                            std::array<const char*, N> names,
                                                            std::array<uint64_t, N> max) {
    const json* list = read_array(c_, v, ptr, "a list of hook entries");
    if (!list) return std::nullopt;
    std::string shape = "[";
    for (size_t k = 0; k < N; ++k) shape += (k ? ", " : "") + std::string(names[k]);
    shape += "]";
    std::vector<std::array<uint8_t, N>> out;
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string at = pointer_append(ptr, i);
      const json& t = (*list)[i];
      if (!t.is_array() || t.size() != N) {
        c_.error(at, "expected " + shape + ", found " + describe_type(t));
        continue;
      }
      std::array<uint8_t, N> entry{};
      bool ok = true;
      // Goes on after a bad number so that each one in the entry is reported. The 0 put in its
      // place is not used, since `ok` keeps the entry out of the result.
      for (size_t k = 0; k < N; ++k) {
        auto n = read_u8(c_, t[k], pointer_append(at, k), 0, max[k]);
        if (!n) ok = false;
        entry[k] = n.value_or(0);
      }
      if (ok) out.push_back(entry);
    }
    return out;
  }

  // Node and link numbers in hook entries have three bits each. They are not compared with the
  // processors on the board or with the link count of a family.
  void node_link(const Members& e, uint8_t* node, uint8_t* link) {
    req_u8(e, "node", node, 7);
    req_u8(e, "link", link, 7);
  }

  // The same pair as in node_link, but written as an array under one key, for entries that name
  // two ends. If the member is missing or has the wrong shape, `out` keeps the value it had; a bad
  // number becomes 0. In each of these cases an error has been recorded.
  void node_link_pair(const Members& e, const char* key, std::array<uint8_t, 2>* out) {
    const json* v = e.require(key);
    if (!v) return;
    const std::string at = e.at(key);
    if (!v->is_array() || v->size() != 2) {
      c_.error(at, "expected [node, link], found " + describe_type(*v));
      return;
    }
    (*out)[0] = read_u8(c_, (*v)[0], pointer_append(at, size_t{0}), 0, 7).value_or(0);
    (*out)[1] = read_u8(c_, (*v)[1], pointer_append(at, size_t{1}), 0, 7).value_or(0);
  }

  // A missing member is reported by require, a bad one by read_u8. The 0 stored after a failed
  // read is merely a placeholder in a board that will not be handed out.
  void req_u8(const Members& e, const char* key, uint8_t* out, uint64_t max = 0xFF) {
    if (const json* v = e.require(key)) *out = read_u8(c_, *v, e.at(key), 0, max).value_or(0);
  }
  // The output stays unset when the member is absent or null, and is also unset after a failed
  // read; what tells the cases apart is the error recorded by read_u8.
  void opt_u8(const Members& e, const char* key, std::optional<uint8_t>* out, uint64_t max) {
    if (const json* v = e.get(key, true)) *out = read_u8(c_, *v, e.at(key), 0, max);
  }
  // A width a hook answers with is any byte: the module takes it as a number of bits and programs
  // a number it has no width code for as its low three bits (32 as code 0, the 8-bit code).
  void opt_width(const Members& e, const char* key, std::optional<uint8_t>* out) {
    if (const json* v = e.get(key, true)) *out = read_u8(c_, *v, e.at(key));
  }
  void opt_u16(const Members& e, const char* key, std::optional<uint16_t>* out) {
    if (const json* v = e.get(key, true)) *out = read_u16(c_, *v, e.at(key));
  }

  // A manual chain list: a string of bytes ("0x00 0x01 0xFF 0x01 0xFF") or a list of integers,
  // in two sections each ended by FFh: (device, UnitID) pairs, then one byte per device.
  std::vector<uint8_t> manual_list(const json& v, const std::string& ptr) {
    // Both notations are first brought into one list of bytes, which is then walked as two
    // sections. An empty result stands for failure, with the error already reported: a valid list
    // has at least its two FFh ends, so it cannot be empty.
    std::vector<uint8_t> bytes;
    std::vector<std::string> where;  // pointer of each byte, for messages
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      size_t i = 0;
      while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        // The start of the word is kept as an offset into the string, so that the error can point
        // at this word rather than at the whole string. Spaces, tabs and commas separate words, in
        // any number and mixture.
        const size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != ',' && s[i] != '\t') ++i;
        auto n = parse_integer_text(std::string_view(s).substr(start, i - start));
        if (!n || *n > 0xFF) {
          c_.string_error(ptr, start,
                          "expected bytes such as \"0x00 0x01 0xFF 0x01 0xFF\", found " +
                              json_quote(s.substr(start, i - start)));
          return {};
        }
        bytes.push_back(static_cast<uint8_t>(*n));
        where.push_back(ptr);
      }
    } else if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) {
        auto n = read_u8(c_, v[i], pointer_append(ptr, i));
        if (!n) return {};
        bytes.push_back(*n);
        where.push_back(pointer_append(ptr, i));
      }
    } else {
      c_.error(ptr,
               "expected a manual chain list: a string of bytes or a list of integers, found " +
                   describe_type(v));
      return {};
    }
    // The module reads the sections as below, taking any byte but FFh where a section may end:
    // device numbers and UnitIDs above 31 reach the hardware as their low five bits.
    size_t i = 0;
    // Reads the first section in steps of two, testing for FFh only where a pair would begin. In
    // "0x00 0x01 0xFF 0x01 0xFF" the pair (0, 1) is taken, and the FFh at index 2 ends the
    // section. In "0x00 0xFF" the FFh is the UnitID of device 0, so the section is still open when
    // the bytes run out.
    while (i < bytes.size() && bytes[i] != 0xFF) {
      if (i + 1 >= bytes.size()) {
        c_.error(where[i], "the UnitID section ends inside a (device, UnitID) pair: device " +
                               std::to_string(bytes[i]) + " has no UnitID");
        return {};
      }
      i += 2;
    }
    if (i >= bytes.size()) {
      c_.error(ptr,
               "the list needs two FFh ends: the UnitID section has no closing FFh (it is read "
               "in pairs, so FFh as a pair's UnitID does not end it)");
      return {};
    }
    // Steps over the first FFh, then searches byte by byte, as the second section is not in pairs.
    // In the five-byte example it passes the 01h at index 3 and stops at the FFh at index 4.
    ++i;
    while (i < bytes.size() && bytes[i] != 0xFF) ++i;
    if (i >= bytes.size()) {
      c_.error(ptr, "the list needs two FFh ends: the chain order section has no closing FFh");
      return {};
    }
    // The closing FFh has to be the last byte. The error is placed on the first byte after it,
    // which `where` can name exactly when the list was given as an array.
    if (i + 1 < bytes.size()) {
      c_.error(where[i + 1], "bytes after the chain order section's closing FFh");
      return {};
    }
    return bytes;
  }

  // ---- access faults ----

  void access_faults(const json& v, const std::string& ptr) {
    // Faults are kept in the order of the file; they need not be sorted by access index. An entry
    // is stored only if both of its members are valid, but the second is read even when the first
    // fails, so both errors are shown.
    const json* list = read_array(c_, v, ptr, "a list of access faults");
    if (!list) return;
    std::map<uint64_t, std::string> listed;  // access index -> where it was first named
    for (size_t i = 0; i < list->size(); ++i) {
      Members m(c_, (*list)[i], pointer_append(ptr, i), "an access fault", {"access", "kind"});
      if (!m.is_object()) continue;
      sim::AccessFault fault;
      bool ok = true;
      if (const json* f = m.require("access")) {
        if (auto n = read_uint(c_, *f, m.at("access"), 0, MAX_ACCESS_INDEX)) {
          fault.access_index = *n;
          // Indices are compared as numbers, so 16 and "0x10" count as the same access. The first
          // entry keeps it, and its pointer goes into the message.
          auto [it, fresh] = listed.emplace(*n, m.at("access"));
          if (!fresh) {
            c_.error(m.at("access"), "access " + std::to_string(*n) + " is already faulted (at " +
                                         it->second + "); an access takes one fault");
            ok = false;
          }
        } else {
          ok = false;
        }
      } else {
        ok = false;
      }
      if (const json* f = m.require("kind")) {
        if (auto s = read_string(c_, *f, m.at("kind"))) {
          if (auto kind = access_fault_kind(*s)) {
            fault.kind = *kind;
          } else {
            c_.error(m.at("kind"), "unknown access fault " + json_quote(*s) +
                                       "; expected read-all-ones or write-dropped");
            ok = false;
          }
        } else {
          ok = false;
        }
      } else {
        ok = false;
      }
      if (ok) out_.board.access_faults.push_back(fault);
    }
  }

  // ---- expect ----

  void expect(const json& v, const std::string& ptr) {
    // Marks the expectation as present as soon as the value is an object, even an empty one. The
    // effective board uses that flag to decide whether to write the section again.
    Members m(c_, v, ptr, "the expectation", {"outcome", "events", "nodes", "failed_checks"});
    if (!m.is_object()) return;
    Expectation& e = out_.expect;
    e.present = true;
    if (const json* f = m.get("outcome")) {
      if (auto s = read_string(c_, *f, m.at("outcome"))) {
        if (*s == "completed" || *s == "not-bootstrap" || *s == "halted") {
          e.outcome = *s;
        } else {
          c_.error(m.at("outcome"),
                   "expected the outcome \"completed\", \"not-bootstrap\" or "
                   "\"halted\", found " +
                       json_quote(*s));
        }
      }
    }
    if (const json* f = m.get("events")) {
      if (const json* list = read_array(c_, *f, m.at("events"), "a list of event names")) {
        for (size_t i = 0; i < list->size(); ++i) {
          const std::string at = pointer_append(m.at("events"), i);
          auto s = read_string(c_, (*list)[i], at);
          if (!s) continue;
          // Events are stored by code, not by name, and in the order of the file. The effective
          // board turns the codes back into names.
          if (auto code = event_code(*s)) {
            e.events.push_back(*code);
          } else {
            c_.error(at, "unknown event " + json_quote(*s) +
                             " (events are named as in the "
                             "catalogue, e.g. \"EV_LINK_FAILURE\")");
          }
        }
      }
    }
    if (const json* f = m.get("nodes", true)) {
      if (auto n = read_u8(c_, *f, m.at("nodes"), 1, 8)) e.nodes = *n;
    }
    if (const json* f = m.get("failed_checks")) {
      e.failed_checks = names(*f, m.at("failed_checks"), VERIFIER_CHECKS, "verifier check");
    }
  }
};

}  // namespace

// The inverse of access_fault_kind: the loader reads with that one, the effective board writes
// with this one. A kind other than ReadAllOnes comes out as "write-dropped", so a new kind needs a
// case here, a name below and a place in the loader's message.
const char* access_fault_name(sim::AccessFault::Kind kind) {
  return kind == sim::AccessFault::Kind::ReadAllOnes ? "read-all-ones" : "write-dropped";
}

std::optional<sim::AccessFault::Kind> access_fault_kind(std::string_view name) {
  if (name == "read-all-ones") return sim::AccessFault::Kind::ReadAllOnes;
  if (name == "write-dropped") return sim::AccessFault::Kind::DropWrite;
  return std::nullopt;
}

// A syntax error ends the work with that single diagnostic, since there is no value to check.
// Otherwise repeated keys are reported first and the loader then runs in any case, so both kinds
// of error come out together. The checker keeps a reference to `parsed.positions`, so `parsed`
// must live as long as it does.
LoadResult parse_board_text(std::string_view text, const std::string& file_name) {
  LoadResult result;
  ParsedJson parsed = parse_json_with_comments(text);
  if (parsed.error) {
    result.errors.push_back(Diagnostic{file_name, parsed.error->at.line, parsed.error->at.column,
                                       shorten_pointer(parsed.error->pointer),
                                       parsed.error->message});
    return result;
  }
  Checker checker(parsed.positions, file_name);
  for (const auto& d : parsed.duplicate_keys) {
    checker.error_at(d.at, d.pointer, "this key is given twice in the same object");
  }
  BoardFile board = BoardLoader(checker).load(parsed.value);
  // Losses are looked for only in a board without errors; a rejected one may hold placeholders
  // that would cause pointless warnings. It has to run before the diagnostics are taken below.
  if (!checker.failed()) warn_about_losses(board, checker);
  result.errors = checker.take_errors();
  result.warnings = checker.take_warnings();
  // The result holds a board exactly when its error list is empty. Warnings do not stand in the
  // way.
  if (result.errors.empty()) result.board = std::move(board);
  return result;
}

namespace {

LoadResult refused(const std::string& label, std::string message) {
  LoadResult r;
  r.errors.push_back(Diagnostic{label, 1, 1, "", std::move(message)});
  return r;
}

}  // namespace

LoadResult load_board_stream(std::FILE* in, const std::string& label) {
  // Read in pieces, so that a file without end (/dev/zero, a pipe that never closes) is refused
  // as soon as it passes the limit rather than read into memory whole.
  std::string text;
  // Pieces of 64 KiB, so the text can pass the limit by at most one piece before it is refused.
  std::vector<char> buffer(size_t{1} << 16);
  while (true) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    text.append(buffer.data(), got);
    if (text.size() > MAX_BOARD_FILE_BYTES) {
      return refused(label, "the file is larger than " +
                                std::to_string(MAX_BOARD_FILE_BYTES >> 20) +
                                " MiB, far larger than any board; it is not read");
    }
    // fread returns less than asked for at the end of the input and also on an error. The loop
    // stops for both, and ferror then tells them apart, so a text cut short by a read error is not
    // parsed as if it were complete. A file that ends exactly on a piece takes one more read,
    // which returns 0.
    if (got < buffer.size()) break;
  }
  if (std::ferror(in)) return refused(label, "cannot read the file");
  return parse_board_text(text, label);
}

// Opens a named file or uses standard input, and leaves the reading to load_board_stream. The file
// opened here is also closed here; standard input is left open. A failure comes back as a
// diagnostic under the path.
LoadResult load_board_file(const std::string& path) {
  if (path == STANDARD_INPUT_PATH) {
    // Standard input holds one board: a second "-" would find it at its end.
    static bool standard_input_read = false;
    const std::string label(STANDARD_INPUT_LABEL);
    if (standard_input_read) {
      return refused(label, "standard input is named twice; it holds one board, read already");
    }
    // Set before the read, so standard input counts as used even if its board turns out to be bad:
    // its bytes are consumed either way.
    standard_input_read = true;
    return load_board_stream(stdin, label);
  }
  std::error_code ec;
  // Opening a directory for reading succeeds on some systems and fails at the first read, which
  // would give a less helpful message. The overload with `ec` does not throw; if the path cannot
  // be examined it returns false, and fopen then reports the failure.
  if (std::filesystem::is_directory(path, ec))
    return refused(path, "is a directory, not a board file");
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return refused(path, "cannot open the file");
  LoadResult r = load_board_stream(in, path);
  std::fclose(in);
  return r;
}

}  // namespace htfabric::cli
