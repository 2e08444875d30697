/*
 * Fills a FabricView from the machine after a run, the run's result and a second machine still at
 * reset. build_fabric_view() works in stages that lean on earlier ones: nodes and routes, then
 * maps, topology, chains, links, link statuses and the fallback explanation. processor_end() and
 * device_end() reduce each link end to its programmed values and a set of facts, from which
 * link_status() later derives the link's state. Two numberings run through the code: a position is
 * a processor's place on the board, while a node is its number in the fabric, or -1 when it is
 * outside.
 */
#include "cli/fabric_view.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "cli/fallback_view.h"
#include "cli/link_state.h"
#include "cli/topology_view.h"
#include "core/htfabric.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"

namespace htfabric::cli {
namespace {

namespace nr = htfabric::node_reg;
namespace lb = htfabric::link_block;

constexpr uint16_t REGISTER_SPACE = 0x1000;  // bytes of one function's configuration space
// The register dump covers functions 0 to 4 of each processor.
constexpr uint8_t PROCESSOR_FUNCTIONS = 5;

}  // namespace

// Bit 0 names the node itself and bit l + 1 names link l. The value 5 (binary 101) therefore
// decodes to self plus link 1. Bits beyond the family's link count are ignored.
RouteSet decode_route(sim::Family family, uint32_t v) {
  RouteSet r;
  r.self = (v & 1u) != 0;
  for (int l = 0; l < sim::family_description(family).link_count; ++l) {
    if ((v >> (l + 1)) & 1u) r.links.push_back(l);
  }
  return r;
}

namespace {

// Whether the run raised event `code` with node and link as its first two record fields.
bool raised_for(const sim::RunResult& run, uint32_t code, int node, int link) {
  for (const auto& e : run.events) {
    if (e.code == code && e.record.size() > 2 && e.record[1] == node && e.record[2] == link) {
      return true;
    }
  }
  return false;
}

bool skipped_in(const sim::RunResult& run, int node, int link) {
  for (const auto& s : run.skipped_links) {
    if (s[0] == node && s[1] == link) return true;
  }
  return false;
}

// The node number a processor holds, whether the fabric kept it or not: position 0 is node 0;
// another holds the number discovery wrote into its F0:60h, and none when nothing was written.
int held_node(const sim::Machine& m, int position) {
  if (position == 0) return 0;
  // Without a write the register holds just its reset content, which must not be taken for an
  // assigned number.
  if (!m.was_written(position, nr::F0, nr::NODE_ID)) return -1;
  return static_cast<int>(nr::NODE_NUMBER.get(m.reg(position, nr::F0, nr::NODE_ID)));
}

// `node` is the number in the final fabric, as the caller found it, and may be -1. held_node is
// worked out separately, so an end still has a number when its processor was left out of the
// fabric.
LinkEndView processor_end(const sim::FabricReadback& fabric, const sim::RunResult& run,
                          int position, int link, int node) {
  LinkEndView e;
  e.position = position;
  e.node = node;
  e.link = link;
  e.held_node = held_node(fabric.machine(), position);
  const sim::LinkEnd p = fabric.processor_end(position, static_cast<uint8_t>(link));
  e.width_in_code = p.width_in_code;
  e.width_out_code = p.width_out_code;
  e.width_in = width_bits(e.width_in_code);
  e.width_out = width_bits(e.width_out_code);
  e.freq = p.freq;
  e.freq_caps = p.freq_caps;
  e.has_gang_bit = p.has_gang_bit;
  e.ganged = p.ganged;
  EndFacts& f = e.facts;
  f.examined = p.control_written;
  f.programmed = p.frequency_written;
  f.link_type = p.link_type;
  f.failure_flag = p.failure_flag;
  f.crc_flags = p.crc_flags;
  f.stopped = p.stopped;
  // Events and skipped links are recorded by node number, so they are matched on the held number
  // rather than on `node`. With no held number nothing can be matched, and the three facts stay
  // false.
  if (e.held_node >= 0) {
    f.failure_reported = raised_for(run, EV_LINK_FAILURE, e.held_node, link);
    f.crc_reported = raised_for(run, EV_LINK_CRC_ERROR, e.held_node, link);
    f.skipped = skipped_in(run, e.held_node, link);
  }
  return e;
}

LinkEndView device_end(const sim::FabricReadback& fabric, const std::string& chain, int index,
                       int link) {
  LinkEndView e;
  e.device = true;
  e.chain = chain;
  e.device_index = index;
  e.device_link = link;
  // A device the chain walk reached has its UnitID, or at least the module's writes.
  e.facts.examined = fabric.device(chain, index).unit_id != 0;
  // With no readable end for this link, the view keeps its default widths and frequency, and
  // `examined` rests on the UnitID alone.
  const auto d = fabric.device_end(chain, index, static_cast<uint8_t>(link));
  if (!d) return e;
  e.facts.examined = e.facts.examined || d->control_written;
  e.facts.programmed = d->frequency_written;
  e.width_in_code = d->width_in_code;
  e.width_out_code = d->width_out_code;
  e.width_in = width_bits(e.width_in_code);
  e.width_out = width_bits(e.width_out_code);
  e.freq = d->freq;
  e.freq_caps = d->freq_caps;
  return e;
}

// The fabric fell back to node 0 alone once discovery had run: no graph matched, or discovery
// gave up at an incompatible node or at a node beyond the capacity.
bool fell_back(const sim::RunResult& run) {
  for (const auto& e : run.events) {
    if (e.code == EV_TOPOLOGY_UNMATCHED || e.code == EV_INCOMPATIBLE_NODE ||
        e.code == EV_NODE_CAPACITY) {
      return true;
    }
  }
  return false;
}

// Ends are stored as position and link, so this asks about the board's wiring and not about what
// discovery found.
bool wired_coherent(const sim::Board& board, int position, int link) {
  for (const auto& c : board.coherent_links) {
    for (const auto& end : c.ends) {
      if (end.first == position && end.second == link) return true;
    }
  }
  return false;
}

}  // namespace

int frequency_mhz(int index) {
  return sim::link_frequency_mhz(index);
}

int width_bits(int code) {
  // Negative codes are caught before the cast, which would turn -1 into a huge unsigned code.
  return code < 0 ? 0 : sim::link_width_bits(static_cast<uint32_t>(code));
}

const char* outcome_name(sim::Outcome outcome) {
  switch (outcome) {
    case sim::Outcome::Completed:
      return "completed";
    case sim::Outcome::NotBootstrap:
      return "not-bootstrap";
    case sim::Outcome::Halted:
      return "halted";
  }
  return "completed";
}

// Works in two passes: the nodes first, then one routing table per node with an entry for each
// destination up to the node count. Both passes append, so the view must come in with empty node
// and route lists.
void read_nodes(const sim::FabricReadback& fabric, FabricView& v) {
  const sim::Machine& m = fabric.machine();
  v.node_count = fabric.node_count();
  const std::vector<int>& positions = fabric.node_positions();
  for (size_t n = 0; n < positions.size(); ++n) {
    const int p = positions[n];
    NodeView node;
    // The index in node_positions() is the node number; the value stored there is the board
    // position.
    node.node = static_cast<int>(n);
    node.position = p;
    node.family = m.board().processors[static_cast<size_t>(p)].family;
    const sim::ProcessorIdentity identity = fabric.identity(p);
    node.model = identity.model;
    node.stepping = identity.stepping;
    node.cores = identity.cores;
    node.counted_cores = identity.enabled_cores;
    v.nodes.push_back(node);
  }
  for (const auto& node : v.nodes) {
    NodeRoutesView r;
    r.node = node.node;
    r.position = node.position;
    for (int d = 0; d < v.node_count; ++d) {
      const sim::RouteEntry entry = fabric.route_entry(node.position, d);
      RouteEntryView e;
      e.destination = d;
      e.value = entry.value;
      e.request = decode_route(node.family, entry.request);
      e.response = decode_route(node.family, entry.response);
      e.broadcast = decode_route(node.family, entry.broadcast);
      r.entries.push_back(e);
    }
    v.routes.push_back(r);
  }
}

// The order of the stages matters: later ones read fields of `v` that earlier ones filled. `reset`
// must come from the same board as `m`, because device registers are compared between the two by
// chain name and index.
FabricView build_fabric_view(const sim::Machine& m, const sim::Machine& reset,
                             const sim::RunResult& result, const BoardFile& file,
                             const std::string& file_label) {
  const sim::Board& board = m.board();
  FabricView v;
  v.board_name = board.name;
  v.board_file = file_label;
  v.outcome = result.outcome;
  v.halt_address = result.halt_address;
  v.config_accesses = result.config_accesses;
  v.events = result.events;
  v.unexpected = m.unexpected();

  const sim::FabricReadback fabric(m);
  read_nodes(fabric, v);
  v.total_cores = fabric.total_cores();
  for (int p = 0; p < m.processor_count(); ++p) {
    // node_of() gives a negative number for a processor that is not part of the fabric.
    if (fabric.node_of(p) < 0) v.outside_positions.push_back(p);
  }

  for (const auto& node : v.nodes) {
    NodeMapsView maps;
    maps.node = node.node;
    maps.position = node.position;
    for (int i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      const sim::MapEntry entry = fabric.map_entry(node.position, i);
      MapEntryView e;
      e.index = i;
      e.value = entry.value;
      e.enabled = entry.enabled;
      e.secondary = entry.secondary;
      e.subordinate = entry.subordinate;
      e.node = entry.node;
      e.link = entry.link;
      maps.entries.push_back(e);
    }
    // Each later node is compared with the first node's entries, which is enough to show whether
    // all agree. The first node finds the list empty and has nothing to compare.
    if (!v.maps.empty()) {
      for (int i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
        if (maps.entries[i].value != v.maps.front().entries[i].value) v.maps_agree = false;
      }
    }
    v.maps.push_back(maps);
  }

  // Takes the view as filled so far: nodes, routes and maps are there, chains and links are not.
  v.topology = find_matched_topology(m, file, v);

  auto node_of = [&](int position) { return fabric.node_of(position); };

  // Chains, in the order of the processor links they hang off.
  for (const auto& [name, chain] : board.chains) {
    ChainView c;
    c.name = name;
    const sim::ChainHost host = fabric.chain_host(name);
    // A chain without a host processor gets no view, and so no links further down either.
    if (host.position < 0) continue;
    c.position = host.position;
    c.link = host.link;
    c.node = node_of(c.position);
    // A chain on a processor outside the fabric is not looked up in the maps. It stays unmapped
    // with buses of -1, which its devices then take over as their bus.
    if (c.node >= 0) {
      if (const auto e = fabric.map_to(c.node, host.link)) {
        c.mapped = true;
        c.secondary = e->secondary;
        c.subordinate = e->subordinate;
      }
    }
    for (int i = 0; i < m.device_count(name); ++i) {
      DeviceView d;
      d.chain = name;
      d.index = i;
      const sim::DeviceIdentity identity = fabric.device(name, i);
      d.id = identity.id;
      d.unit_id = identity.unit_id;
      d.bus = c.secondary;
      d.units = identity.units;
      d.upstream_link = identity.upstream_link;
      if (identity.has_slave) d.capabilities.push_back("slave");
      for (const auto& cap : chain.devices[static_cast<size_t>(i)].capabilities) {
        d.capabilities.push_back(cap);
      }
      // Steps through the 32-bit registers. The offset ends at 1000h, well within 16 bits, so the
      // loop cannot wrap.
      for (uint16_t off = 0; off < REGISTER_SPACE; off = static_cast<uint16_t>(off + 4)) {
        const uint32_t now = m.device_reg(name, i, off);
        // A register written with its reset value is kept too, since the write itself is worth
        // showing.
        if (m.device_was_written(name, i, off) || now != reset.device_reg(name, i, off)) {
          d.registers[off] = now;
        }
      }
      c.devices.push_back(d);
    }
    v.chains.push_back(c);
  }
  // Must happen before the links are built, because the chain links are listed by walking v.chains
  // in this order.
  std::sort(v.chains.begin(), v.chains.end(), [](const ChainView& a, const ChainView& b) {
    return std::tie(a.position, a.link) < std::tie(b.position, b.link);
  });

  // Coherent links, one view per pair of sublinks that runs ganged.
  std::set<size_t> merged;
  for (size_t i = 0; i < board.coherent_links.size(); ++i) {
    if (merged.count(i)) continue;
    auto ends = board.coherent_links[i].ends;
    LinkView link;
    link.a = processor_end(fabric, result, ends[0].first, ends[0].second, node_of(ends[0].first));
    link.b = processor_end(fabric, result, ends[1].first, ends[1].second, node_of(ends[1].first));
    // Puts the lower node number at end a, and an end outside the fabric at end b. Nodes 3 and 1
    // are swapped, and so are -1 and 2; when both are -1 the board's order stands.
    const bool b_first = (link.b.node >= 0 && (link.a.node < 0 || link.b.node < link.a.node));
    if (b_first) std::swap(link.a, link.b);
    // Only a link between two lower sublinks can stand for a pair, and both ends must have their
    // gang bit set. One ganged end is not enough.
    if (link.a.link < lb::FIRST_SUBLINK1 && link.b.link < lb::FIRST_SUBLINK1 && link.a.ganged &&
        link.b.ganged) {
      for (size_t j = 0; j < board.coherent_links.size(); ++j) {
        if (j == i || merged.count(j)) continue;
        const auto& o = board.coherent_links[j].ends;
        // The board may list the partner's ends in either order, so both are tried. With links 1
        // and 2 at the two ends, the partner joins links 5 and 6 of the same processors.
        for (int k = 0; k < 2; ++k) {
          if (o[k].first == link.a.position && o[k].second == link.a.link + lb::FIRST_SUBLINK1 &&
              o[1 - k].first == link.b.position &&
              o[1 - k].second == link.b.link + lb::FIRST_SUBLINK1) {
            merged.insert(j);
            link.ganged = true;
          }
        }
      }
    }
    v.links.push_back(link);
  }
  for (const auto& c : v.chains) {
    const sim::Chain& desc = board.chains.at(c.name);
    for (size_t i = 0; i < desc.devices.size(); ++i) {
      LinkView link;
      link.coherent = false;
      const int index = static_cast<int>(i);
      // The first device hangs off the processor. Each further one hangs off the device before it,
      // on the link that device does not use upstream: if its upstream link is 0, the next device
      // is on link 1. This relies on c.devices having an entry for each device of the board's
      // list.
      if (i == 0) {
        link.a = processor_end(fabric, result, c.position, c.link, c.node);
      } else {
        link.a = device_end(fabric, c.name, index - 1, 1 - c.devices[i - 1].upstream_link);
      }
      link.b = device_end(fabric, c.name, index, c.devices[i].upstream_link);
      v.links.push_back(link);
    }
  }

  // The context holds what a link's own ends cannot tell: how the run ended and which chains no
  // map entry covers. It has to be complete before the first link_status() call.
  LinkContext context;
  context.not_bootstrap = result.outcome == sim::Outcome::NotBootstrap;
  context.fell_back = fell_back(result);
  for (const auto& c : v.chains) {
    if (!c.mapped) context.unmapped_chains.push_back(c.name);
  }
  for (auto& link : v.links) link.status = link_status(link, context);
  // Takes the whole view, so it comes after the links have their statuses.
  v.topology.fallback = explain_fallback(v, topology_list(file), v.topology.builtin_list);
  // The fallback summary replaces an earlier note, but only when no graph was matched.
  if (v.topology.fallback.fell_back && !v.topology.matched) {
    v.topology.note = v.topology.fallback.summary;
  }
  for (int p = 0; p < m.processor_count(); ++p) {
    for (const auto& l : board.processors[static_cast<size_t>(p)].links) {
      // Links that lead to a chain or are wired to another processor are already in v.links; what
      // remains is listed by the board with nothing behind it.
      if (!l.chain.empty() || wired_coherent(board, p, l.link)) continue;
      UnconnectedLinkView u;
      u.end = processor_end(fabric, result, p, l.link, node_of(p));
      u.status = unconnected_status(u.end);
      v.unconnected_links.push_back(u);
    }
  }

  // Goes by position, so processors outside the fabric are dumped as well, with node -1.
  for (int p = 0; p < m.processor_count(); ++p) {
    ProcessorRegistersView regs;
    regs.position = p;
    regs.node = node_of(p);
    for (uint8_t f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
      for (uint16_t off = 0; off < REGISTER_SPACE; off = static_cast<uint16_t>(off + 4)) {
        const uint32_t now = m.reg(p, f, off);
        // The machine supplies reset values for processor registers itself, so the separate reset
        // machine is not needed here as it is for devices.
        if (now != m.reset_reg(p, f, off) || m.was_written(p, f, off)) {
          regs.registers.push_back(RegisterValue{f, off, now});
        }
      }
    }
    v.processor_registers.push_back(regs);
  }

  // The verifier works on the machine, not on this view, so its checks do not depend on the
  // decoding above.
  v.verify = sim::verify_fabric(m);
  return v;
}

}  // namespace htfabric::cli
