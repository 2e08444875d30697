#include "cli/fabric_view.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "cli/topology_view.h"
#include "family/node_registers.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"

namespace htfabric::cli {
namespace {

namespace nr = htfabric::node_reg;
namespace lb = htfabric::link_block;
namespace dv = htfabric::device;

constexpr uint16_t REGISTER_SPACE = 0x1000;  // bytes of one function's configuration space
constexpr uint8_t PROCESSOR_FUNCTIONS = 5;

uint32_t field(uint32_t value, Field f) {
  const unsigned width = f.high - f.low + 1u;
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
  return (value >> f.low) & mask;
}

}  // namespace

RouteSet decode_route(sim::Family family, sim::RouteKind kind, uint32_t entry) {
  RouteSet r;
  const sim::FamilyDescription& f = sim::family_description(family);
  const uint32_t v = sim::route_field(f, kind, entry);
  r.self = (v & 1u) != 0;
  for (int l = 0; l < f.link_count; ++l) {
    if ((v >> (l + 1)) & 1u) r.links.push_back(l);
  }
  return r;
}

namespace {

struct BlockAddress {
  uint8_t function;
  uint16_t offset;
};

BlockAddress link_block(int link) {
  if (link < lb::FIRST_SUBLINK1) {
    return {lb::SUBLINK0_FUNCTION, static_cast<uint16_t>(lb::BLOCK_BASE + lb::BLOCK_STRIDE * link)};
  }
  return {lb::SUBLINK1_FUNCTION,
          static_cast<uint16_t>(lb::BLOCK_BASE + lb::BLOCK_STRIDE * (link - lb::FIRST_SUBLINK1))};
}

LinkEndView processor_end(const sim::Machine& m, int position, int link, int node) {
  LinkEndView e;
  e.position = position;
  e.node = node;
  e.link = link;
  const BlockAddress block = link_block(link);
  const uint32_t control =
      m.reg(position, block.function, static_cast<uint16_t>(block.offset + lb::LINK_CONTROL));
  const uint32_t frequency =
      m.reg(position, block.function, static_cast<uint16_t>(block.offset + lb::LINK_FREQUENCY));
  const uint32_t widths = field(control, lb::WIDTH_SELECT);
  e.width_in_code = static_cast<int>(widths & 7u);
  e.width_out_code = static_cast<int>((widths >> 4) & 7u);
  e.width_in = width_bits(e.width_in_code);
  e.width_out = width_bits(e.width_out_code);
  e.freq = static_cast<int>(field(frequency, lb::FREQUENCY));
  e.freq_caps = static_cast<uint16_t>(field(frequency, lb::FREQUENCY_CAPS));
  if (link < lb::FIRST_SUBLINK1 &&
      sim::family_description(m.board().processors[position].family).has_gang_bits) {
    e.has_gang_bit = true;
    const uint32_t extended =
        m.reg(position, nr::F0,
              static_cast<uint16_t>(nr::LINK_EXTENDED_CONTROL + nr::PER_LINK_STRIDE * link));
    e.ganged = field(extended, nr::LINK_GANGED) != 0;
  }
  return e;
}

LinkEndView device_end(const sim::Machine& m, const std::string& chain, int index, int link) {
  LinkEndView e;
  e.device = true;
  e.chain = chain;
  e.device_index = index;
  e.device_link = link;
  const int slave = m.device_capability_offset(chain, index, "slave");
  if (slave < 0) return e;
  const auto at = [&](int offset) { return static_cast<uint16_t>(slave + offset); };
  const uint32_t control =
      m.device_reg(chain, index, at(dv::LINK0_CONTROL + dv::LINK1_OFFSET * link));
  const uint32_t frequency =
      m.device_reg(chain, index, at(dv::LINK0_FREQUENCY + dv::LINK1_OFFSET * link));
  const uint32_t widths = field(control, dv::WIDTH_SELECT);
  e.width_in_code = static_cast<int>(widths & 7u);
  e.width_out_code = static_cast<int>((widths >> 4) & 7u);
  e.width_in = width_bits(e.width_in_code);
  e.width_out = width_bits(e.width_out_code);
  e.freq = static_cast<int>(field(frequency, dv::FREQUENCY));
  e.freq_caps = static_cast<uint16_t>(field(frequency, dv::FREQUENCY_CAPS));
  return e;
}

// The processor link a chain hangs off.
std::pair<int, int> chain_owner(const sim::Board& b, const std::string& chain) {
  for (size_t p = 0; p < b.processors.size(); ++p) {
    for (const auto& l : b.processors[p].links) {
      if (l.chain == chain) return {static_cast<int>(p), l.link};
    }
  }
  return {-1, -1};
}

}  // namespace

int frequency_mhz(int index) {
  return sim::link_frequency_mhz(index);
}

int width_bits(int code) {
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

  const uint32_t node0_id = m.reg(0, nr::F0, nr::NODE_ID);
  v.node_count = static_cast<int>(field(node0_id, nr::NODE_COUNT)) + 1;
  v.total_cores = static_cast<int>(field(node0_id, nr::CORE_COUNT)) + 1;

  // The fabric's nodes, by node number: the processor numbered n (position 0 is node 0).
  std::set<int> in_fabric;
  for (int n = 0; n < v.node_count; ++n) {
    const int p = n == 0 ? 0 : m.position_of_node(static_cast<uint8_t>(n));
    if (p < 0 || in_fabric.count(p)) break;
    in_fabric.insert(p);
    NodeView node;
    node.node = n;
    node.position = p;
    node.family = board.processors[p].family;
    const uint32_t signature = m.reg(p, nr::F3, nr::CPUID_FAMILY_MODEL);
    node.model = static_cast<int>((field(signature, nr::EXTENDED_MODEL) << 4) |
                                  field(signature, nr::BASE_MODEL));
    node.stepping = static_cast<int>(field(signature, nr::STEPPING));
    node.cores =
        static_cast<int>(field(m.reg(p, nr::F3, nr::NB_CAPABILITIES), nr::CORES_ON_NODE)) + 1;
    node.counted_cores = node.cores;
    if (sim::family_description(node.family).has_disabled_cores) {
      const uint32_t disabled = field(m.reg(p, nr::F3, nr::DISABLED_CORES), nr::DISABLED_CORE_MASK);
      for (int i = 0; i < node.cores; ++i) node.counted_cores -= (disabled >> i) & 1u ? 1 : 0;
    }
    v.nodes.push_back(node);
  }
  for (int p = 0; p < m.processor_count(); ++p) {
    if (!in_fabric.count(p)) v.outside_positions.push_back(p);
  }

  for (const auto& node : v.nodes) {
    NodeRoutesView r;
    r.node = node.node;
    r.position = node.position;
    for (int d = 0; d < v.node_count; ++d) {
      RouteEntryView e;
      e.destination = d;
      e.value = m.reg(node.position, nr::F0,
                      static_cast<uint16_t>(nr::ROUTE_TABLE + nr::ROUTE_ENTRY_STRIDE * d));
      e.request = decode_route(node.family, sim::RouteKind::Request, e.value);
      e.response = decode_route(node.family, sim::RouteKind::Response, e.value);
      e.broadcast = decode_route(node.family, sim::RouteKind::Broadcast, e.value);
      r.entries.push_back(e);
    }
    v.routes.push_back(r);

    NodeMapsView maps;
    maps.node = node.node;
    maps.position = node.position;
    for (int i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      MapEntryView e;
      e.index = i;
      e.value = m.reg(node.position, nr::F1,
                      static_cast<uint16_t>(nr::CONFIG_MAP + nr::CONFIG_MAP_STRIDE * i));
      e.enabled = field(e.value, nr::MAP_ENABLE) == nr::MAP_ENABLED;
      e.secondary = static_cast<int>(field(e.value, nr::MAP_SECONDARY_BUS));
      e.subordinate = static_cast<int>(field(e.value, nr::MAP_SUBORDINATE_BUS));
      e.node = static_cast<int>(field(e.value, nr::MAP_NODE));
      e.link = static_cast<int>(field(e.value, nr::MAP_LINK));
      maps.entries.push_back(e);
    }
    if (!v.maps.empty()) {
      for (int i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
        if (maps.entries[i].value != v.maps.front().entries[i].value) v.maps_agree = false;
      }
    }
    v.maps.push_back(maps);
  }

  v.topology = find_matched_topology(m, file, v);

  auto node_of = [&](int position) {
    for (const auto& n : v.nodes) {
      if (n.position == position) return n.node;
    }
    return -1;
  };

  // Chains, in the order of the processor links they hang off.
  for (const auto& [name, chain] : board.chains) {
    ChainView c;
    c.name = name;
    std::tie(c.position, c.link) = chain_owner(board, name);
    if (c.position < 0) continue;
    c.node = node_of(c.position);
    if (!v.maps.empty() && c.node >= 0) {
      for (const auto& e : v.maps.front().entries) {
        if (e.enabled && e.node == c.node && e.link == c.link) {
          c.mapped = true;
          c.secondary = e.secondary;
          c.subordinate = e.subordinate;
          break;
        }
      }
    }
    for (int i = 0; i < m.device_count(name); ++i) {
      DeviceView d;
      d.chain = name;
      d.index = i;
      d.id = m.device_reg(name, i, dv::ID);
      d.unit_id = m.device_unit_id(name, i);
      d.bus = c.secondary;
      const sim::Device& desc = chain.devices[static_cast<size_t>(i)];
      const int slave = m.device_capability_offset(name, i, "slave");
      if (slave >= 0) {
        const uint32_t header = m.device_reg(name, i, static_cast<uint16_t>(slave));
        d.units = static_cast<int>(field(header, dv::UNIT_COUNT));
        d.upstream_link = static_cast<int>(field(header, dv::MASTER_HOST_LINK));
        d.capabilities.push_back("slave");
      } else {
        d.units = desc.units;
        d.upstream_link = desc.upstream_link;
      }
      for (const auto& cap : desc.capabilities) d.capabilities.push_back(cap);
      for (uint16_t off = 0; off < REGISTER_SPACE; off = static_cast<uint16_t>(off + 4)) {
        const uint32_t now = m.device_reg(name, i, off);
        if (m.device_was_written(name, i, off) || now != reset.device_reg(name, i, off)) {
          d.registers[off] = now;
        }
      }
      c.devices.push_back(d);
    }
    v.chains.push_back(c);
  }
  std::sort(v.chains.begin(), v.chains.end(), [](const ChainView& a, const ChainView& b) {
    return std::tie(a.position, a.link) < std::tie(b.position, b.link);
  });

  // Coherent links, one view per pair of sublinks that runs ganged.
  std::set<size_t> merged;
  for (size_t i = 0; i < board.coherent_links.size(); ++i) {
    if (merged.count(i)) continue;
    auto ends = board.coherent_links[i].ends;
    LinkView link;
    link.a = processor_end(m, ends[0].first, ends[0].second, node_of(ends[0].first));
    link.b = processor_end(m, ends[1].first, ends[1].second, node_of(ends[1].first));
    const bool b_first = (link.b.node >= 0 && (link.a.node < 0 || link.b.node < link.a.node));
    if (b_first) std::swap(link.a, link.b);
    if (link.a.link < lb::FIRST_SUBLINK1 && link.b.link < lb::FIRST_SUBLINK1 && link.a.ganged &&
        link.b.ganged) {
      for (size_t j = 0; j < board.coherent_links.size(); ++j) {
        if (j == i || merged.count(j)) continue;
        const auto& o = board.coherent_links[j].ends;
        for (int k = 0; k < 2; ++k) {
          if (o[k].first == link.a.position && o[k].second == link.a.link + 4 &&
              o[1 - k].first == link.b.position && o[1 - k].second == link.b.link + 4) {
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
      if (i == 0) {
        link.a = processor_end(m, c.position, c.link, c.node);
      } else {
        link.a = device_end(m, c.name, index - 1, 1 - c.devices[i - 1].upstream_link);
      }
      link.b = device_end(m, c.name, index, c.devices[i].upstream_link);
      v.links.push_back(link);
    }
  }

  for (int p = 0; p < m.processor_count(); ++p) {
    ProcessorRegistersView regs;
    regs.position = p;
    regs.node = node_of(p);
    for (uint8_t f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
      for (uint16_t off = 0; off < REGISTER_SPACE; off = static_cast<uint16_t>(off + 4)) {
        const uint32_t now = m.reg(p, f, off);
        if (now != m.reset_reg(p, f, off) || m.was_written(p, f, off)) {
          regs.registers.push_back(RegisterValue{f, off, now});
        }
      }
    }
    v.processor_registers.push_back(regs);
  }

  v.verify = sim::verify_fabric(m);
  return v;
}

}  // namespace htfabric::cli
