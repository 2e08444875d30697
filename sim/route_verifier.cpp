// Checks the programmed fabric, as read back from the registers, against the board's physical
// wiring.
#include "sim/route_verifier.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "hw/node_registers.h"
#include "sim/chain_reach.h"
#include "sim/fabric_readback.h"
#include "sim/register_codes.h"

namespace sim {
namespace {

namespace nr = htfabric::node_reg;

constexpr int MAX_ROUTE_HOPS = 8;

// Only the low byte is shown: 0x1C0 gives "C0h".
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

// Maps node numbers to processor positions once, in the constructor; the checks then share that
// map and only read the machine. It keeps references to the machine and its board, so both must
// outlive it.
class Verifier {
 public:
  explicit Verifier(const Machine& m) : m_(m), board_(m.board()), fabric_(m) { find_fabric(); }

  // Every check runs even after one has failed, so the report shows all of them; a single failed
  // check fails the whole report.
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
  // The fabric's nodes: node n is the processor reachable from position 0 that holds node number n.
  void find_fabric() {
    // position_ has eight slots, so this count must not exceed 8.
    node_count_ = fabric_.node_count();
    const std::vector<int> queue = fabric_.reachable_positions();
    position_.fill(-1);
    // Position 0 stands for node 0 whatever number its register holds, which is why the search
    // below starts at node 1 and passes over position 0.
    position_[0] = 0;
    for (int n = 1; n < node_count_; ++n) {
      std::vector<int> holders;
      for (int p : queue) {
        if (p != 0 && m_.node_number(p) == n) holders.push_back(p);
      }
      if (holders.empty()) {
        missing_.push_back("node " + std::to_string(n) +
                           ": no processor reachable from position 0 holds that node number");
        // The slot stays -1, and the checks that go by node skip it.
        continue;
      }
      // The first holder in the order of reachable_positions() stands for the node. The message
      // names two positions even if there are more.
      if (holders.size() > 1) {
        missing_.push_back("node " + std::to_string(n) + " is held by positions " +
                           std::to_string(holders[0]) + " and " + std::to_string(holders[1]));
      }
      position_[n] = holders[0];
    }
  }

  // Gives -1 for a processor outside the map. That includes one whose node number was already
  // taken by an earlier holder.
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

  static void fail(CheckResult& c, std::string message) {
    c.passed = false;
    c.messages.push_back(std::move(message));
  }

  // Follows the routing tables for every ordered pair of nodes, a node to itself included, and
  // reports at most one failure per pair, since each failure ends the walk.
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
          // The entry is chosen by the destination at each processor on the way, whichever
          // processor the walk has come to.
          const RouteEntry entry = fabric_.route_entry(at, d);
          const uint32_t bits = entry.field(route_kind);
          // Exactly one bit must be set: with none the packet goes nowhere, and with several there
          // is no single path to follow.
          if (__builtin_popcount(bits) != 1) {
            fail(c, route + name(at) + " entry " + std::to_string(d) + " has " +
                        std::to_string(__builtin_popcount(bits)) + " route bits set (F0:" +
                        hex2(nr::ROUTE_ENTRIES.reg(static_cast<unsigned>(d))) + " = " +
                        hex8(entry.value) + ")");
            break;
          }
          if ((bits & 1u) != 0) {
            // Bit 0 means that this processor takes the packet, which is right only at the
            // destination.
            if (at != position_[d]) fail(c, route + "taken by " + name(at) + " instead");
            break;
          }
          // Bit l + 1 stands for link l. Bits 1000b have three trailing zeros, so the packet
          // leaves by link 2.
          const auto link = static_cast<uint8_t>(__builtin_ctz(bits) - 1);
          const auto next = fabric_.far_end(at, link);
          if (!next) {
            fail(c, route + name(at) + " sends it out of link " + std::to_string(link) +
                        ", which does not lead to a processor");
            break;
          }
          // hops counts the links already followed, so eight are allowed and the ninth is refused.
          // This also ends the walk when the tables form a loop.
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

  // Floods one broadcast from each node through the tables and counts the copies that arrive.
  // Every node of the fabric must get exactly one, and no processor outside it may get any.
  CheckResult broadcasts() const {
    CheckResult c;
    c.name = "broadcasts";
    for (const std::string& s : missing_) fail(c, s);
    const int count = m_.processor_count();
    for (int s = 0; s < node_count_; ++s) {
      if (position_[s] < 0) continue;
      const std::string from = "broadcast from node " + std::to_string(s) + ": ";
      std::vector<int> arrivals(count, 0);
      // The source starts in the queue and so counts one arrival of its own; a copy that comes
      // back to it makes two and is reported.
      std::vector<int> queue = {position_[s]};
      // Goes by index because the queue grows inside the loop, and push_back may move its storage.
      for (size_t i = 0; i < queue.size(); ++i) {
        const int at = queue[i];
        if (++arrivals[at] > 1) continue;  // a second copy is counted, not forwarded again
        // The entry is chosen by the source node here, not by the destination as in routes().
        const uint32_t bits = fabric_.route_entry(at, s).broadcast;
        if ((bits & 1u) == 0) fail(c, from + name(at) + " does not accept it");
        // Ends once no higher bit is left; l + 1 < 32 keeps the shift within the width of the
        // word. Bits 1011b mean accept, and forward on links 0 and 2.
        for (uint8_t l = 0; l + 1 < 32 && (bits >> (l + 1)) != 0; ++l) {
          if (((bits >> (l + 1)) & 1u) == 0) continue;
          const auto next = fabric_.far_end(at, l);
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
    std::array<MapEntry, nr::CONFIG_MAP_COUNT> reference{};
    // Node 0's copy is the reference. The other nodes are compared with it by raw register value,
    // so a difference in any bit counts.
    for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) reference[i] = fabric_.map_entry(0, i);
    for (int n = 1; n < node_count_; ++n) {
      if (position_[n] < 0) continue;
      for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
        const uint32_t v = fabric_.map_entry(position_[n], i).value;
        if (v != reference[i].value) {
          fail(c, "node " + std::to_string(n) + " config map entry " + std::to_string(i) + " is " +
                      hex8(v) + ", node 0 holds " + hex8(reference[i].value));
        }
      }
    }
    // Overlaps are looked for in node 0's copy only, as a copy that differs has already been
    // reported above. Starting j after i visits each pair once.
    for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      for (uint8_t j = static_cast<uint8_t>(i + 1); j < nr::CONFIG_MAP_COUNT; ++j) {
        const MapEntry& a = reference[i];
        const MapEntry& b = reference[j];
        // An entry whose secondary bus is above its subordinate bus holds no bus to share.
        if (!a.enabled || !b.enabled || a.secondary > a.subordinate ||
            b.secondary > b.subordinate) {
          continue;
        }
        // Two ranges share a bus when each starts no later than the other ends: 00h-3Fh and
        // 3Fh-7Fh overlap, 00h-3Fh and 40h-7Fh do not.
        if (a.secondary <= b.subordinate && b.secondary <= a.subordinate) {
          fail(c, "config map entries " + std::to_string(i) + " and " + std::to_string(j) +
                      " overlap (buses " + hex2(a.secondary) + "-" + hex2(a.subordinate) + " and " +
                      hex2(b.secondary) + "-" + hex2(b.subordinate) + ")");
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
      std::vector<DeviceIdentity> devices;
      for (int i = 0; i < count; ++i) devices.push_back(fabric_.device(chain, i));
      for (int i = 0; i < count; ++i) {
        const uint32_t a = devices[i].unit_id;
        if (a == 0) continue;  // never given a UnitID
        // The last UnitID the device occupies: base 4 with 3 units gives 6. A count of 0 is taken
        // as 1, or the end would fall below the base.
        const uint32_t a_end = a + std::max<uint32_t>(devices[i].units, 1) - 1;
        for (int j = i + 1; j < count; ++j) {
          const uint32_t b = devices[j].unit_id;
          if (b == 0) continue;
          const uint32_t b_end = b + std::max<uint32_t>(devices[j].units, 1) - 1;
          // Equal bases also satisfy the overlap test below, so they are handled first to get
          // their own message.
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
    // The helper compares the readback with the machine's events; each text it returns is a
    // failure of this check.
    for (std::string& loss : unannounced_chain_losses(fabric_, m_.events())) {
      fail(c, std::move(loss));
    }
    return c;
  }

  // One end of a link as the link check sees it: its name and what it was programmed to.
  struct End {
    std::string name;
    LinkEnd programmed;
  };

  // Links of processors outside the fabric are checked too, so an end without a node number is
  // named by its position.
  End processor_end(int position, uint8_t link) const {
    const int n = node_of(position);
    return {(n >= 0 ? "node " + std::to_string(n) : "position " + std::to_string(position)) +
                " link " + std::to_string(link),
            fabric_.processor_end(position, link)};
  }

  std::optional<End> device_end(const std::string& chain, int index, uint8_t link) const {
    const auto programmed = fabric_.device_end(chain, index, link);
    if (!programmed) return std::nullopt;
    return End{
        "chain " + chain + " device " + std::to_string(index) + " link " + std::to_string(link),
        *programmed};
  }

  static void compare(CheckResult& c, const End& a_end, const End& b_end) {
    const LinkEnd& a = a_end.programmed;
    const LinkEnd& b = b_end.programmed;
    // A link that nobody programmed is not judged. One written end is enough to compare, because
    // the other end then has to match it.
    if (!a.written && !b.written) return;
    const std::string link = a_end.name + " - " + b_end.name + ": ";
    if (a.freq != b.freq) {
      fail(c, link + "frequency " + std::to_string(a.freq) + " at " + a_end.name + ", " +
                  std::to_string(b.freq) + " at " + b_end.name);
    }
    // Widths are compared crosswise, what one end sends against what the other receives. A link
    // with 16 bits one way and 8 the other passes if both ends agree on each direction.
    if (a.width_out_code != b.width_in_code) {
      fail(c, link + a_end.name + " sends " + std::to_string(width_bits(a.width_out_code)) +
                  " bits, " + b_end.name + " receives " +
                  std::to_string(width_bits(b.width_in_code)));
    }
    if (a.width_in_code != b.width_out_code) {
      fail(c, link + b_end.name + " sends " + std::to_string(width_bits(b.width_out_code)) +
                  " bits, " + a_end.name + " receives " +
                  std::to_string(width_bits(a.width_in_code)));
    }
  }

  // Goes by the board's wiring, not by the routing tables, so a mismatch is found even on a link
  // that no route uses.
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
        // The end nearer the processor. It starts at the processor's own link and moves outward
        // one device per pass of the loop below.
        End upstream = processor_end(p, pl.link);
        const Chain& chain = board_.chains.at(pl.chain);
        for (size_t i = 0; i < chain.devices.size(); ++i) {
          const uint8_t up = fabric_.device(pl.chain, static_cast<int>(i)).upstream_link;
          const auto here = device_end(pl.chain, static_cast<int>(i), up);
          if (!here) break;  // without its link registers the rest of the chain cannot be judged
          compare(c, upstream, *here);
          // The two links of a device are numbered 0 and 1, so 1 - up is the one facing away from
          // the processor; it becomes the near end for the next device.
          const auto down = device_end(pl.chain, static_cast<int>(i), static_cast<uint8_t>(1 - up));
          upstream = *down;
        }
      }
    }
    return c;
  }

  const Machine& m_;
  const Board& board_;
  FabricReadback fabric_;
  int node_count_ = 1;
  // Indexed by node number; -1 marks a node without a processor, and slots from node_count_
  // upwards stay -1.
  std::array<int, 8> position_{};
  // Problems found while building the map. They are repeated in the request, response and
  // broadcast checks, so each of those fails if the map is faulty.
  std::vector<std::string> missing_;
};

}  // namespace

// Builds a new Verifier on each call, so the node map reflects the registers as they stand now.
VerifyReport verify_fabric(const Machine& machine) {
  return Verifier(machine).run();
}

}  // namespace sim
