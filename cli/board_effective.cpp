// `htfabric board --effective`: the board as the simulator builds it, every default written out,
// in a form that loads back to the same board.
#include <cstdio>

#include "cli/board_file.h"
#include "cli/board_topology.h"
#include "cli/event_catalogue.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

const sim::ProcessorLink* listed_link(const sim::Processor& p, uint8_t link) {
  for (const auto& l : p.links) {
    if (l.link == link) return &l;
  }
  return nullptr;
}

// The coherent link and end index (0 or 1) that uses (position, link), if any.
std::pair<const sim::CoherentLink*, int> coherent_end(const sim::Board& b, int position,
                                                      uint8_t link) {
  for (const auto& c : b.coherent_links) {
    for (int k = 0; k < 2; ++k) {
      if (c.ends[k].first == position && c.ends[k].second == link) return {&c, k};
    }
  }
  return {nullptr, 0};
}

struct EndFigures {
  uint8_t width_in = 16;
  uint8_t width_out = 16;
  uint16_t freq_caps = 0;
};

// One processor link end's figures: the end's own entry first, then its coherent link's, then
// the family default.
EndFigures end_figures(const sim::Board& b, int position, uint8_t link) {
  const sim::Processor& p = b.processors[position];
  EndFigures f;
  f.freq_caps = default_processor_freq_caps(p.family);
  auto [coherent, k] = coherent_end(b, position, link);
  if (coherent) {
    if (coherent->end_caps) {
      const sim::EndCaps& e = (*coherent->end_caps)[k];
      f.width_in = e.width_in;
      f.width_out = e.width_out;
      if (e.freq_caps) f.freq_caps = *e.freq_caps;
    } else {
      if (coherent->width) f.width_in = f.width_out = *coherent->width;
      if (coherent->freq_caps) f.freq_caps = *coherent->freq_caps;
    }
  }
  if (const sim::ProcessorLink* l = listed_link(p, link)) {
    if (l->width_in) f.width_in = *l->width_in;
    if (l->width_out) f.width_out = *l->width_out;
    if (l->freq_caps) f.freq_caps = *l->freq_caps;
  }
  return f;
}

uint8_t default_southbridge_link(const sim::Processor& p) {
  int lowest = -1;
  for (const auto& l : p.links) {
    if (!l.chain.empty() && (lowest < 0 || l.link < lowest)) lowest = l.link;
  }
  return lowest < 0 ? 0 : static_cast<uint8_t>(lowest);
}

ojson processor_json(const sim::Board& b, int position) {
  const sim::Processor& p = b.processors[position];
  const bool f10 = p.family == sim::Family::F10h;
  ojson out;
  out["family"] = f10 ? "10h" : "0Fh";
  out["model"] = p.model.value_or(4);
  out["stepping"] = p.stepping.value_or(f10 ? 2 : 1);
  out["cores"] = p.cores;
  out["disabled_cores"] = p.disabled_cores;
  out["capacity"] = p.capacity;
  out["southbridge_link"] = p.southbridge_link.value_or(default_southbridge_link(p));
  // Every link that is present: listed ones and the ends of coherent links, in link order.
  ojson links = ojson::array();
  for (int link = 0; link < processor_link_count(p.family); ++link) {
    const uint8_t l8 = static_cast<uint8_t>(link);
    const sim::ProcessorLink* listed = listed_link(p, l8);
    const bool coherent = coherent_end(b, position, l8).first != nullptr;
    if (!listed && !coherent) continue;
    const EndFigures f = end_figures(b, position, l8);
    ojson l;
    l["link"] = link;
    l["chain"] = (listed && !listed->chain.empty()) ? ojson(listed->chain) : ojson(nullptr);
    l["width_in"] = f.width_in;
    l["width_out"] = f.width_out;
    l["freq_caps"] = hex(f.freq_caps, 4);
    l["fault"] = listed ? ojson(listed->faults) : ojson::array();
    links.push_back(l);
  }
  out["links"] = links;
  ojson regs = ojson::object();
  for (const auto& [key, value] : p.registers) {
    char name[16];
    std::snprintf(name, sizeof name, "F%u:%03X", key.function, key.reg);
    regs[name] = hex(value, 8);
  }
  out["registers"] = regs;
  return out;
}

ojson coherent_json(const sim::Board& b, const sim::CoherentLink& c) {
  ojson out;
  out["ends"] = ojson::array({ojson::array({c.ends[0].first, c.ends[0].second}),
                              ojson::array({c.ends[1].first, c.ends[1].second})});
  ojson caps = ojson::array();
  for (int k = 0; k < 2; ++k) {
    const EndFigures f = end_figures(b, c.ends[k].first, c.ends[k].second);
    caps.push_back(ojson{
        {"width_in", f.width_in}, {"width_out", f.width_out}, {"freq_caps", hex(f.freq_caps, 4)}});
  }
  out["end_caps"] = caps;
  return out;
}

ojson device_json(const sim::Device& d) {
  ojson out;
  out["id"] = hex(d.id, 8);
  out["units"] = d.units;
  out["upstream_link"] = d.upstream_link;
  out["capabilities"] = d.capabilities;
  ojson links = ojson::array();
  for (const auto& l : d.links) {
    links.push_back(ojson{
        {"width_in", l.width_in}, {"width_out", l.width_out}, {"freq_caps", hex(l.freq_caps, 4)}});
  }
  out["links"] = links;
  out["faults"] = d.faults;
  return out;
}

template <class T>
void put_optional(ojson& o, const char* key, const std::optional<T>& v) {
  if (v) o[key] = *v;
}

template <class T, class F>
ojson hook_json(const std::optional<std::vector<T>>& entries, F each) {
  if (!entries) return ojson(nullptr);
  ojson list = ojson::array();
  for (const auto& e : *entries) list.push_back(each(e));
  return list;
}

ojson platform_json(const sim::Platform& p) {
  ojson out;
  out["bus_first"] = p.bus_first;
  out["bus_limit"] = p.bus_limit;
  out["bus_step"] = p.bus_step;
  if (p.topologies) {
    ojson graphs = ojson::array();
    for (const auto& g : *p.topologies) graphs.push_back(topology_rows(g));
    out["topologies"] = graphs;
  } else {
    out["topologies"] = nullptr;
  }
  out["skip_link"] = hook_json(p.skip_link, [](const auto& e) { return ojson(e); });
  out["assign_bus_numbers"] = hook_json(p.assign_bus_numbers, [](const sim::AssignBusEntry& e) {
    return ojson{{"node", e.node},
                 {"link", e.link},
                 {"secondary", e.secondary},
                 {"subordinate", e.subordinate}};
  });
  out["manual_chain_list"] = hook_json(p.manual_chain_list, [](const sim::ManualChainEntry& e) {
    std::string list;
    for (uint8_t byte : e.list) {
      char b[8];
      std::snprintf(b, sizeof b, "%s0x%02X", list.empty() ? "" : " ", byte);
      list += b;
    }
    return ojson{{"node", e.node}, {"link", e.link}, {"list", list}};
  });
  out["override_device_caps"] =
      hook_json(p.override_device_caps, [](const sim::DeviceCapsOverride& e) {
        ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
        put_optional(o, "device_link", e.device_link);
        put_optional(o, "width_in", e.width_in);
        put_optional(o, "width_out", e.width_out);
        if (e.freq_caps) o["freq_caps"] = hex(*e.freq_caps, 4);
        return o;
      });
  out["limit_processor_link"] =
      hook_json(p.limit_processor_link, [](const sim::ProcessorLinkLimit& e) {
        ojson o{{"near", e.near}, {"far", e.far}};
        put_optional(o, "width_near_to_far", e.width_near_to_far);
        put_optional(o, "width_far_to_near", e.width_far_to_near);
        if (e.freq_mask) o["freq_mask"] = hex(*e.freq_mask, 4);
        return o;
      });
  out["limit_io_link"] = hook_json(p.limit_io_link, [](const sim::IoLinkLimit& e) {
    ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
    put_optional(o, "width_down", e.width_down);
    put_optional(o, "width_up", e.width_up);
    if (e.freq_mask) o["freq_mask"] = hex(*e.freq_mask, 4);
    return o;
  });
  out["skip_regang"] = hook_json(p.skip_regang, [](const auto& e) { return ojson(e); });
  out["custom_traffic"] = p.custom_traffic ? ojson(*p.custom_traffic) : ojson(nullptr);
  out["custom_buffers"] = p.custom_buffers ? ojson(*p.custom_buffers) : ojson(nullptr);
  out["override_io_port"] = hook_json(p.override_io_port, [](const sim::IoPortOverride& e) {
    ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
    put_optional(o, "device_link", e.device_link);
    put_optional(o, "width_in", e.width_in);
    put_optional(o, "width_out", e.width_out);
    put_optional(o, "freq", e.freq);
    return o;
  });
  out["override_processor_port"] =
      hook_json(p.override_processor_port, [](const sim::ProcessorPortOverride& e) {
        ojson o{{"node", e.node}, {"link", e.link}};
        put_optional(o, "width_in", e.width_in);
        put_optional(o, "width_out", e.width_out);
        put_optional(o, "freq", e.freq);
        return o;
      });
  out["notify_event"] = p.notify_event;
  return out;
}

ojson expect_json(const Expectation& e) {
  ojson out;
  out["outcome"] = e.outcome;
  ojson events = ojson::array();
  for (uint32_t code : e.events) events.push_back(event_name(code));
  out["events"] = events;
  out["nodes"] = e.nodes ? ojson(*e.nodes) : ojson(nullptr);
  out["failed_checks"] = e.failed_checks;
  return out;
}

}  // namespace

nlohmann::ordered_json effective_board(const BoardFile& file) {
  const sim::Board& b = file.board;
  ojson out;
  out["name"] = b.name;
  const bool first_is_10h = !b.processors.empty() && b.processors[0].family == sim::Family::F10h;
  out["extended_config"] = b.extended_config.value_or(first_is_10h);
  out["bootstrap"] = b.bootstrap;
  ojson processors = ojson::array();
  for (size_t i = 0; i < b.processors.size(); ++i) {
    processors.push_back(processor_json(b, static_cast<int>(i)));
  }
  out["processors"] = processors;
  ojson coherent = ojson::array();
  for (const auto& c : b.coherent_links) coherent.push_back(coherent_json(b, c));
  out["coherent_links"] = coherent;
  ojson chains = ojson::object();
  for (const auto& [name, chain] : b.chains) {
    ojson devices = ojson::array();
    for (const auto& d : chain.devices) devices.push_back(device_json(d));
    chains[name] = ojson{{"devices", devices}};
  }
  out["chains"] = chains;
  out["platform"] = platform_json(b.platform);
  if (file.expect.present) out["expect"] = expect_json(file.expect);
  return out;
}

}  // namespace htfabric::cli
