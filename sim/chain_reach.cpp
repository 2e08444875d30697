#include "sim/chain_reach.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/htfabric.h"
#include "hw/node_registers.h"
#include "sim/family_description.h"

namespace sim {
namespace {

namespace nr = htfabric::node_reg;

// Bus 0, devices 18h to 1Fh are the processor nodes: no access there goes to a chain.
constexpr uint8_t FIRST_NODE_DEVICE = 0x18;
constexpr uint32_t NO_DEVICE = 0xFFFFFFFF;    // what an access that nothing answers reads
constexpr uint32_t COHERENT_EVENTS = 0x1000;  // event codes 1xxxh: the coherent phase
constexpr uint32_t EVENT_GROUP = 0xF000;

std::string hex2(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFFu);
  return b;
}

// Events that end or refuse the one chain named by the node and link of their record.
bool ends_chain(uint32_t code) {
  switch (code) {
    case EV_UNIT_IDS_EXHAUSTED:
    case EV_CHAIN_TABLE_FULL:
    case EV_BUS_NUMBERS_EXHAUSTED:
    case EV_BUS_MAPS_EXHAUSTED:
    case EV_UNIT_ID_REJECTED:
    case EV_SLAVE_CAP_MISSING:
    case EV_LINK_FAILURE:
    case EV_LINK_CRC_ERROR:
      return true;
    default:
      return false;
  }
}

bool announced_for_chain(const std::vector<Event>& events, int node, uint8_t link) {
  return std::any_of(events.begin(), events.end(), [&](const Event& e) {
    return ends_chain(e.code) && e.record.size() > 2 && e.record[1] == node && e.record[2] == link;
  });
}

// A processor left out of the fabric: the coherent phase's errors (a fallback, a node it could not
// take) and link failures anywhere announce it. Neither names every processor it cost.
bool announced_for_processor(const std::vector<Event>& events) {
  return std::any_of(events.begin(), events.end(), [](const Event& e) {
    return ((e.code & EVENT_GROUP) == COHERENT_EVENTS && e.severity == SEV_ERROR) ||
           e.code == EV_LINK_FAILURE || e.code == EV_LINK_CRC_ERROR;
  });
}

class ChainReach {
 public:
  ChainReach(const FabricReadback& fabric, const std::vector<Event>& events)
      : fabric_(fabric), m_(fabric.machine()), board_(m_.board()), events_(events) {
    find_live_processors();
  }

  std::vector<std::string> losses() const {
    std::vector<std::string> out;
    // An application processor brings nothing up: there is no run to judge.
    if (!board_.bootstrap) return out;
    for (const auto& [name, chain] : board_.chains) {
      if (auto message = loss(name)) out.push_back(*message);
    }
    return out;
  }

 private:
  // The processors a bring-up could reach: from position 0 over coherent links that run at both
  // ends and whose failure flags are clear, processors that answer configuration accesses.
  void find_live_processors() {
    live_.assign(static_cast<size_t>(m_.processor_count()), false);
    if (!board_.processors[0].answers) return;
    std::vector<int> queue = {0};
    live_[0] = true;
    for (size_t i = 0; i < queue.size(); ++i) {
      const int at = queue[i];
      const Processor& processor = board_.processors[static_cast<size_t>(at)];
      for (uint8_t link = 0; link < family_description(processor.family).link_count; ++link) {
        const auto far = fabric_.far_end(at, link);
        if (!far || live_[static_cast<size_t>(far->first)]) continue;
        if (!board_.processors[static_cast<size_t>(far->first)].answers) continue;
        if (!fabric_.processor_link_state(at, link).carries_coherent() ||
            !fabric_.processor_link_state(far->first, far->second).carries_coherent()) {
          continue;
        }
        live_[static_cast<size_t>(far->first)] = true;
        queue.push_back(far->first);
      }
    }
  }

  bool skipped_by_platform(int node, uint8_t link) const {
    const auto& skip = board_.platform.skip_link;
    if (!skip) return false;
    // The southbridge chain is brought up whatever skip_link answers.
    const auto southbridge =
        static_cast<uint8_t>(nr::SOUTHBRIDGE_LINK.get(m_.reg(0, nr::F0, nr::UNIT_ID)));
    if (node == 0 && link == southbridge) return false;
    return std::any_of(skip->begin(), skip->end(), [&](const std::array<uint8_t, 2>& e) {
      return e[0] == node && e[1] == link;
    });
  }

  // Why bus `secondary` does not reach (node, link), or nullopt when it does: node 0 (where every
  // access starts) sends a bus to the first enabled map entry whose range holds it.
  std::optional<std::string> bus_problem(int node, uint8_t link, uint8_t secondary) const {
    std::optional<int> own;     // the first entry for (node, link)
    std::optional<int> holder;  // the first entry holding the bus
    for (int i = 0; i < nr::CONFIG_MAP_COUNT; ++i) {
      const MapEntry e = fabric_.map_entry(0, i);
      if (!e.enabled) continue;
      if (!own && e.node == node && e.link == link) own = i;
      if (!holder && e.secondary <= secondary && secondary <= e.subordinate) holder = i;
    }
    if (own && holder == own) return std::nullopt;
    if (!own) {
      return "no config map entry sends buses to node " + std::to_string(node) + " link " +
             std::to_string(link);
    }
    const MapEntry ours = fabric_.map_entry(0, *own);
    if (ours.secondary > ours.subordinate) {
      return "config map entry " + std::to_string(*own) + " covers no bus (secondary " +
             hex2(ours.secondary) + " above subordinate " + hex2(ours.subordinate) + ")";
    }
    if (holder) {
      const MapEntry e = fabric_.map_entry(0, *holder);
      return "bus " + hex2(secondary) + " goes to config map entry " + std::to_string(*holder) +
             " (buses " + hex2(e.secondary) + "-" + hex2(e.subordinate) + ", node " +
             std::to_string(e.node) + " link " + std::to_string(e.link) +
             "), which overlaps entry " + std::to_string(*own) + " (buses " + hex2(ours.secondary) +
             "-" + hex2(ours.subordinate) + ")";
    }
    return "the link's secondary bus " + hex2(secondary) + " is outside buses " +
           hex2(ours.secondary) + "-" + hex2(ours.subordinate) + " of config map entry " +
           std::to_string(*own);
  }

  // Why devices from some index on are not reached, given that the chain's bus is; nullopt when
  // every device is.
  std::optional<std::pair<int, std::string>> device_problem(const std::string& chain,
                                                            uint8_t secondary) const {
    const int count = m_.device_count(chain);
    for (int i = 0; i < count; ++i) {
      const DeviceIdentity d = fabric_.device(chain, i);
      // Unnumbered, a device whose identifier reads all ones looks like no device at all: no
      // enumeration can find it or the devices it hides.
      if (d.unit_id == 0 && d.id == NO_DEVICE) return std::nullopt;
      if (d.unit_id == 0) {
        // Still at UnitID 0 it answers at device 0 and hides every device behind it. A device
        // without a slave capability cannot take a UnitID; at the end of the chain it hides none.
        if (d.has_slave) return std::pair{i, std::string("left without a UnitID")};
        if (i + 1 < count) {
          return std::pair{i + 1, "hidden behind device " + std::to_string(i) +
                                      ", which has no slave capability and keeps UnitID 0"};
        }
        return std::nullopt;
      }
      if (secondary == 0 && d.unit_id >= FIRST_NODE_DEVICE) {
        return std::pair{i, "device " + std::to_string(i) + " answers at UnitID " +
                                std::to_string(d.unit_id) +
                                ", a processor node's device number on bus 0"};
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> loss(const std::string& chain) const {
    const ChainHost host = fabric_.chain_host(chain);
    const int count = m_.device_count(chain);
    if (host.position < 0 || count == 0) return std::nullopt;
    const std::string devices = [&] {
      return count == 1 ? std::string("device 0") : "devices 0-" + std::to_string(count - 1);
    }();
    if (!live_[static_cast<size_t>(host.position)]) return std::nullopt;
    const int node = fabric_.node_of(host.position);
    if (node < 0) {
      if (announced_for_processor(events_)) return std::nullopt;
      return "chain " + chain + ": " + devices +
             " not reached, and no event announced it: " + "its processor (position " +
             std::to_string(host.position) + ") was left out of the fabric";
    }
    const ProcessorLinkState link = fabric_.processor_link_state(host.position, host.link);
    if (!link.carries_chain() || skipped_by_platform(node, host.link)) return std::nullopt;
    if (announced_for_chain(events_, node, host.link)) return std::nullopt;

    const std::string name = "chain " + chain + " (node " + std::to_string(node) + " link " +
                             std::to_string(host.link) + "): ";
    if (auto why = bus_problem(node, host.link, link.secondary)) {
      return name + devices + " not reached, and no event announced it: " + *why;
    }
    if (auto why = device_problem(chain, link.secondary)) {
      const int first = why->first;
      const std::string lost =
          first == count - 1 ? "device " + std::to_string(first)
                             : "devices " + std::to_string(first) + "-" + std::to_string(count - 1);
      return name + lost + " not reached, and no event announced it: " + why->second;
    }
    return std::nullopt;
  }

  const FabricReadback& fabric_;
  const Machine& m_;
  const Board& board_;
  const std::vector<Event>& events_;
  std::vector<bool> live_;
};

}  // namespace

std::vector<std::string> unannounced_chain_losses(const FabricReadback& fabric,
                                                  const std::vector<Event>& events) {
  return ChainReach(fabric, events).losses();
}

}  // namespace sim
