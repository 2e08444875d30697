// Checks the programmed fabric against the board's physical wiring, reading registers the way a
// debugger would (by position, bypassing routes and maps).
#include "sim/route_verifier.h"

#include <array>
#include <cstdio>
#include <optional>

#include "family/node_registers.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "sim/family_description.h"
#include "sim/machine_impl.h"
#include "sim/register_codes.h"

namespace sim {
namespace {

namespace lb = htfabric::link_block;
namespace nr = htfabric::node_reg;
namespace dev = htfabric::device;

constexpr int MAX_ROUTE_HOPS = 8;
constexpr uint32_t STOP_BITS = 0xC0u;

std::string hex2(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFFu);
  return b;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08Xh", v);
  return b;
}

// A width in bits, or the code itself where it is not a width.
unsigned width_bits(uint32_t code) {
  const int bits = link_width_bits(code);
  return bits != 0 ? static_cast<unsigned>(bits) : code;
}

uint16_t block_reg(uint8_t link, uint16_t reg) {
  return static_cast<uint16_t>(lb::BLOCK_BASE + lb::BLOCK_STRIDE * (link & 3u) + reg);
}
uint8_t block_function(uint8_t link) {
  return link < lb::FIRST_SUBLINK1 ? lb::SUBLINK0_FUNCTION : lb::SUBLINK1_FUNCTION;
}

class Verifier {
 public:
  explicit Verifier(const Machine& m) : m_(m), board_(m.board()) {
    const int count = m_.processor_count();
    wires_.resize(count);
    for (const CoherentLink& c : board_.coherent_links) {
      for (int e = 0; e < 2; ++e) {
        const auto [p, l] = c.ends[e];
        wires_[p][l] = c.ends[1 - e];
      }
    }
    find_fabric();
  }

  VerifyReport run() {
    VerifyReport r;
    r.checks.push_back(routes("requests", RouteKind::Request));
    r.checks.push_back(routes("responses", RouteKind::Response));
    r.checks.push_back(broadcasts());
    r.checks.push_back(config_maps());
    r.checks.push_back(chains());
    r.checks.push_back(links());
    for (const CheckResult& c : r.checks) r.passed = r.passed && c.passed;
    return r;
  }

 private:
  const FamilyDescription& family(int position) const {
    return family_description(board_.processors[position].family);
  }
  uint8_t link_count(int position) const { return family(position).link_count; }

  uint32_t link_reg(int position, uint8_t link, uint16_t reg) const {
    return m_.reg(position, block_function(link), block_reg(link, reg));
  }

  // The far end of a physical link that carries coherent traffic, or nullopt.
  std::optional<std::pair<int, uint8_t>> lead_on(int position, uint8_t link) const {
    if (link >= link_count(position)) return std::nullopt;
    const auto& w = wires_[position][link];
    if (!w) return std::nullopt;
    for (const auto& [p, l] : {std::pair<int, uint8_t>{position, link}, *w}) {
      if ((link_reg(p, l, lb::LINK_TYPE) & 0x1F) != lb::LINK_TYPE_COHERENT) return std::nullopt;
      if ((link_reg(p, l, lb::LINK_CONTROL) & STOP_BITS) != 0) return std::nullopt;
    }
    return w;
  }

  void find_fabric() {
    node_count_ = static_cast<int>(((m_.reg(0, 0, nr::NODE_ID) >> 4) & 7u) + 1);
    std::vector<bool> reached(m_.processor_count(), false);
    std::vector<int> queue = {0};
    reached[0] = true;
    for (size_t i = 0; i < queue.size(); ++i) {
      for (uint8_t l = 0; l < link_count(queue[i]); ++l) {
        const auto next = lead_on(queue[i], l);
        if (next && !reached[next->first]) {
          reached[next->first] = true;
          queue.push_back(next->first);
        }
      }
    }
    position_.fill(-1);
    position_[0] = 0;
    for (int n = 1; n < node_count_; ++n) {
      std::vector<int> holders;
      for (int p : queue) {
        if (p != 0 && m_.node_number(p) == n) holders.push_back(p);
      }
      if (holders.empty()) {
        missing_.push_back("node " + std::to_string(n) +
                           ": no processor reachable from position 0 holds that node number");
        continue;
      }
      if (holders.size() > 1) {
        missing_.push_back("node " + std::to_string(n) + " is held by positions " +
                           std::to_string(holders[0]) + " and " + std::to_string(holders[1]));
      }
      position_[n] = holders[0];
    }
  }

  int node_of(int position) const {
    for (int n = 0; n < node_count_; ++n) {
      if (position_[n] == position) return n;
    }
    return -1;
  }

  std::string name(int position) const {
    const int n = node_of(position);
    if (n >= 0) return "node " + std::to_string(n);
    return "position " + std::to_string(position) + " (outside the fabric)";
  }

  uint32_t route_entry(int position, int destination) const {
    return m_.reg(position, 0,
                  static_cast<uint16_t>(nr::ROUTE_TABLE + nr::ROUTE_ENTRY_STRIDE * destination));
  }

  static void fail(CheckResult& c, std::string message) {
    c.passed = false;
    c.messages.push_back(std::move(message));
  }

  CheckResult routes(const char* kind, RouteKind route_kind) const {
    CheckResult c;
    c.name = kind;
    for (const std::string& s : missing_) fail(c, s);
    const std::string what = c.name == "requests" ? "request" : "response";
    for (int s = 0; s < node_count_; ++s) {
      for (int d = 0; d < node_count_; ++d) {
        if (position_[s] < 0 || position_[d] < 0) continue;
        const std::string route =
            what + " from node " + std::to_string(s) + " to node " + std::to_string(d) + ": ";
        int at = position_[s];
        for (int hops = 0;; ++hops) {
          const uint32_t entry = route_entry(at, d);
          const uint32_t bits = route_field(family(at), route_kind, entry);
          if (__builtin_popcount(bits) != 1) {
            fail(c, route + name(at) + " entry " + std::to_string(d) + " has " +
                        std::to_string(__builtin_popcount(bits)) + " route bits set (F0:" +
                        hex2(nr::ROUTE_TABLE + nr::ROUTE_ENTRY_STRIDE * d) + " = " + hex8(entry) +
                        ")");
            break;
          }
          if ((bits & 1u) != 0) {
            if (at != position_[d]) fail(c, route + "taken by " + name(at) + " instead");
            break;
          }
          const auto link = static_cast<uint8_t>(__builtin_ctz(bits) - 1);
          const auto next = lead_on(at, link);
          if (!next) {
            fail(c, route + name(at) + " sends it out of link " + std::to_string(link) +
                        ", which does not lead to a processor");
            break;
          }
          if (hops + 1 > MAX_ROUTE_HOPS) {
            fail(c, route + "not arrived after " + std::to_string(MAX_ROUTE_HOPS) + " hops");
            break;
          }
          at = next->first;
        }
      }
    }
    return c;
  }

  CheckResult broadcasts() const {
    CheckResult c;
    c.name = "broadcasts";
    for (const std::string& s : missing_) fail(c, s);
    const int count = m_.processor_count();
    for (int s = 0; s < node_count_; ++s) {
      if (position_[s] < 0) continue;
      const std::string from = "broadcast from node " + std::to_string(s) + ": ";
      std::vector<int> arrivals(count, 0);
      std::vector<int> queue = {position_[s]};
      for (size_t i = 0; i < queue.size(); ++i) {
        const int at = queue[i];
        if (++arrivals[at] > 1) continue;  // a second copy is counted, not forwarded again
        const uint32_t bits = route_field(family(at), RouteKind::Broadcast, route_entry(at, s));
        if ((bits & 1u) == 0) fail(c, from + name(at) + " does not accept it");
        for (uint8_t l = 0; l + 1 < 32 && (bits >> (l + 1)) != 0; ++l) {
          if (((bits >> (l + 1)) & 1u) == 0) continue;
          const auto next = lead_on(at, l);
          if (!next) {
            fail(c, from + name(at) + " forwards it out of link " + std::to_string(l) +
                        ", which does not lead to a processor");
            continue;
          }
          queue.push_back(next->first);
        }
      }
      for (int p = 0; p < count; ++p) {
        const int n = node_of(p);
        if (n < 0) {
          if (arrivals[p] > 0) fail(c, from + "reaches " + name(p));
          continue;
        }
        if (arrivals[p] == 0) fail(c, from + "does not reach node " + std::to_string(n));
        if (arrivals[p] > 1) {
          fail(c, from + "reaches node " + std::to_string(n) + " " + std::to_string(arrivals[p]) +
                      " times");
        }
      }
    }
    return c;
  }

  CheckResult config_maps() const {
    CheckResult c;
    c.name = "config-maps";
    std::array<uint32_t, nr::CONFIG_MAP_COUNT> reference{};
    for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      reference[i] = m_.reg(0, nr::F1, static_cast<uint16_t>(nr::CONFIG_MAP + 4 * i));
    }
    for (int n = 1; n < node_count_; ++n) {
      if (position_[n] < 0) continue;
      for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
        const uint32_t v =
            m_.reg(position_[n], nr::F1, static_cast<uint16_t>(nr::CONFIG_MAP + 4 * i));
        if (v != reference[i]) {
          fail(c, "node " + std::to_string(n) + " config map entry " + std::to_string(i) + " is " +
                      hex8(v) + ", node 0 holds " + hex8(reference[i]));
        }
      }
    }
    for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      for (uint8_t j = static_cast<uint8_t>(i + 1); j < nr::CONFIG_MAP_COUNT; ++j) {
        const uint32_t a = reference[i], b = reference[j];
        if ((a & 3u) != nr::MAP_ENABLED || (b & 3u) != nr::MAP_ENABLED) continue;
        const uint32_t a_low = (a >> 16) & 0xFF, a_high = a >> 24;
        const uint32_t b_low = (b >> 16) & 0xFF, b_high = b >> 24;
        if (a_low <= b_high && b_low <= a_high) {
          fail(c, "config map entries " + std::to_string(i) + " and " + std::to_string(j) +
                      " overlap (buses " + hex2(a_low) + "-" + hex2(a_high) + " and " +
                      hex2(b_low) + "-" + hex2(b_high) + ")");
        }
      }
    }
    return c;
  }

  CheckResult chains() const {
    CheckResult c;
    c.name = "chains";
    for (const auto& [chain, description] : board_.chains) {
      const int count = m_.device_count(chain);
      for (int i = 0; i < count; ++i) {
        const uint32_t a = m_.device_unit_id(chain, i);
        if (a == 0) continue;  // never given a UnitID
        const uint32_t a_end = a + std::max<uint32_t>(description.devices[i].units, 1) - 1;
        for (int j = i + 1; j < count; ++j) {
          const uint32_t b = m_.device_unit_id(chain, j);
          if (b == 0) continue;
          const uint32_t b_end = b + std::max<uint32_t>(description.devices[j].units, 1) - 1;
          if (a == b) {
            fail(c, "chain " + chain + ": devices " + std::to_string(i) + " and " +
                        std::to_string(j) + " both answer at UnitID " + std::to_string(a));
          } else if (a <= b_end && b <= a_end) {
            fail(c, "chain " + chain + ": devices " + std::to_string(i) + " (UnitIDs " +
                        std::to_string(a) + "-" + std::to_string(a_end) + ") and " +
                        std::to_string(j) + " (UnitIDs " + std::to_string(b) + "-" +
                        std::to_string(b_end) + ") overlap");
          }
        }
      }
    }
    return c;
  }

  // One end of a link as the link check sees it: programmed widths and frequency.
  struct End {
    std::string name;
    uint32_t width_in = 0, width_out = 0, freq = 0;
    bool written = false;
  };

  End processor_end(int position, uint8_t link) const {
    End e;
    const int n = node_of(position);
    e.name = (n >= 0 ? "node " + std::to_string(n) : "position " + std::to_string(position)) +
             " link " + std::to_string(link);
    const uint32_t control = link_reg(position, link, lb::LINK_CONTROL);
    e.width_in = (control >> 24) & 7u;
    e.width_out = (control >> 28) & 7u;
    e.freq = (link_reg(position, link, lb::LINK_FREQUENCY) >> 8) & 0xFu;
    e.written = m_.was_written(position, block_function(link), block_reg(link, lb::LINK_CONTROL)) ||
                m_.was_written(position, block_function(link), block_reg(link, lb::LINK_FREQUENCY));
    return e;
  }

  std::optional<End> device_end(const std::string& chain, int index, uint8_t link) const {
    const int slave = m_.device_capability_offset(chain, index, "slave");
    if (slave < 0) return std::nullopt;
    End e;
    e.name =
        "chain " + chain + " device " + std::to_string(index) + " link " + std::to_string(link);
    const auto control =
        static_cast<uint16_t>(slave + dev::LINK0_CONTROL + dev::LINK1_OFFSET * link);
    const auto frequency =
        static_cast<uint16_t>(slave + dev::LINK0_FREQUENCY + dev::LINK1_OFFSET * link);
    const uint32_t v = m_.device_reg(chain, index, control);
    e.width_in = (v >> 24) & 7u;
    e.width_out = (v >> 28) & 7u;
    e.freq = (m_.device_reg(chain, index, frequency) >> 8) & 0xFu;
    e.written = m_.device_was_written(chain, index, control) ||
                m_.device_was_written(chain, index, frequency);
    return e;
  }

  static void compare(CheckResult& c, const End& a, const End& b) {
    if (!a.written && !b.written) return;
    const std::string link = a.name + " - " + b.name + ": ";
    if (a.freq != b.freq) {
      fail(c, link + "frequency " + std::to_string(a.freq) + " at " + a.name + ", " +
                  std::to_string(b.freq) + " at " + b.name);
    }
    if (a.width_out != b.width_in) {
      fail(c, link + a.name + " sends " + std::to_string(width_bits(a.width_out)) + " bits, " +
                  b.name + " receives " + std::to_string(width_bits(b.width_in)));
    }
    if (a.width_in != b.width_out) {
      fail(c, link + b.name + " sends " + std::to_string(width_bits(b.width_out)) + " bits, " +
                  a.name + " receives " + std::to_string(width_bits(a.width_in)));
    }
  }

  CheckResult links() const {
    CheckResult c;
    c.name = "links";
    for (const CoherentLink& l : board_.coherent_links) {
      compare(c, processor_end(l.ends[0].first, l.ends[0].second),
              processor_end(l.ends[1].first, l.ends[1].second));
    }
    for (int p = 0; p < m_.processor_count(); ++p) {
      for (const ProcessorLink& pl : board_.processors[p].links) {
        if (pl.chain.empty()) continue;
        End upstream = processor_end(p, pl.link);
        const Chain& chain = board_.chains.at(pl.chain);
        for (size_t i = 0; i < chain.devices.size(); ++i) {
          const uint8_t up = chain.devices[i].upstream_link & 1u;
          const auto here = device_end(pl.chain, static_cast<int>(i), up);
          if (!here) break;  // without its link registers the rest of the chain cannot be judged
          compare(c, upstream, *here);
          const auto down = device_end(pl.chain, static_cast<int>(i), static_cast<uint8_t>(1 - up));
          upstream = *down;
        }
      }
    }
    return c;
  }

  const Machine& m_;
  const Board& board_;
  std::vector<std::array<std::optional<std::pair<int, uint8_t>>, MAX_PROCESSOR_LINKS>> wires_;
  int node_count_ = 1;
  std::array<int, 8> position_{};
  std::vector<std::string> missing_;
};

}  // namespace

VerifyReport verify_fabric(const Machine& machine) {
  return Verifier(machine).run();
}

}  // namespace sim
