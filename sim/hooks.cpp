// The PlatformConfig a run passes to the module, and its hooks: static trampolines that answer
// from the current run's HookOverrides when one is given, else from the board's platform entries
// (first matching entry), else with the built-in answer.
#include <algorithm>

#include "sim/machine_impl.h"

namespace sim {
namespace {

// Each hook the module calls takes its data from current_machine(), so a machine has to be current
// on the calling thread whenever one runs. build_platform_config decides which hooks a config
// holds, and a hook with neither a board entry nor an override stays null there. Hooks with output
// pointers write only what a matching entry gives, so the caller's values stand otherwise. Two
// hooks also leave a record on the machine: skip answers go to skipped_links, and events go
// through record_event to the events list.
const HookOverrides* overrides() {
  return current_machine().overrides;
}
const Platform& platform() {
  return current_machine().board.platform;
}

// An override's value is passed on as it is, while a board match always answers 1.
uint8_t answer_skip_link(uint8_t node, uint8_t link) {
  if (const auto* o = overrides(); o && o->skip_link) return o->skip_link(node, link);
  if (!platform().skip_link) return 0;
  for (const auto& e : *platform().skip_link) {
    if (e[0] == node && e[1] == link) return 1;
  }
  return 0;
}

// Records each nonzero answer in call order, repeats included, so a link asked about twice is
// listed twice. begin() empties the list before the next run.
uint8_t skip_link(uint8_t node, uint8_t link) {
  const uint8_t skip = answer_skip_link(node, link);
  if (skip != 0) current_machine().skipped_links.push_back({node, link});
  return skip;
}

// The two bus numbers are written only when a board entry matches. On a 0 answer from the board
// path they are left untouched.
uint8_t assign_bus_numbers(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  if (const auto* o = overrides(); o && o->assign_bus_numbers) {
    return o->assign_bus_numbers(node, link, secondary, subordinate);
  }
  if (!platform().assign_bus_numbers) return 0;
  for (const auto& e : *platform().assign_bus_numbers) {
    if (e.node != node || e.link != link) continue;
    *secondary = e.secondary;
    *subordinate = e.subordinate;
    return 1;
  }
  return 0;
}

uint8_t manual_chain_list(uint8_t node, uint8_t link, const uint8_t** list) {
  if (const auto* o = overrides(); o && o->manual_chain_list) {
    return o->manual_chain_list(node, link, list);
  }
  if (!platform().manual_chain_list) return 0;
  for (const auto& e : *platform().manual_chain_list) {
    // The caller gets a pointer into the board's own entry, not a copy, so the entry must stay
    // unchanged while the list is in use.
    if (e.node != node || e.link != link) continue;
    *list = e.list.data();
    return 1;
  }
  return 0;
}

// Board entries are matched by node, link, depth and, optionally, device link. The address, bus,
// device number and ID reach only an override.
void override_device_caps(uint8_t node, uint8_t link, uint8_t depth, uint8_t address_high,
                          uint8_t bus, uint8_t device, uint32_t id, uint8_t device_link,
                          uint8_t* width_in, uint8_t* width_out, uint16_t* freq_caps) {
  if (const auto* o = overrides(); o && o->override_device_caps) {
    o->override_device_caps(node, link, depth, address_high, bus, device, id, device_link, width_in,
                            width_out, freq_caps);
    return;
  }
  if (!platform().override_device_caps) return;
  for (const auto& e : *platform().override_device_caps) {
    if (e.node != node || e.link != link || e.depth != depth) continue;
    // An entry without a device link matches either value, so placed ahead of a more specific
    // entry for the same depth it hides that one.
    if (e.device_link && *e.device_link != device_link) continue;
    if (e.width_in) *width_in = *e.width_in;
    if (e.width_out) *width_out = *e.width_out;
    if (e.freq_caps) *freq_caps = *e.freq_caps;
    // The search ends at the first match even if that entry sets only one field; a later entry
    // does not fill in the rest.
    return;
  }
}

void limit_processor_link(uint8_t near_node, uint8_t near_link, uint8_t far_node, uint8_t far_link,
                          uint8_t* near_to_far, uint8_t* far_to_near, uint16_t* freq_mask) {
  if (const auto* o = overrides(); o && o->limit_processor_link) {
    o->limit_processor_link(near_node, near_link, far_node, far_link, near_to_far, far_to_near,
                            freq_mask);
    return;
  }
  if (!platform().limit_processor_link) return;
  for (const auto& e : *platform().limit_processor_link) {
    // Both ends must match in the order given. An entry with near {0, 1} and far {1, 2} does not
    // answer a call made with near {1, 2} and far {0, 1}.
    if (e.near[0] != near_node || e.near[1] != near_link || e.far[0] != far_node ||
        e.far[1] != far_link) {
      continue;
    }
    if (e.width_near_to_far) *near_to_far = *e.width_near_to_far;
    if (e.width_far_to_near) *far_to_near = *e.width_far_to_near;
    if (e.freq_mask) *freq_mask = *e.freq_mask;
    return;
  }
}

void limit_io_link(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_down,
                   uint8_t* width_up, uint16_t* freq_mask) {
  if (const auto* o = overrides(); o && o->limit_io_link) {
    o->limit_io_link(node, link, depth, width_down, width_up, freq_mask);
    return;
  }
  if (!platform().limit_io_link) return;
  for (const auto& e : *platform().limit_io_link) {
    // Depth counts in the match, so each link along a chain needs its own entry.
    if (e.node != node || e.link != link || e.depth != depth) continue;
    if (e.width_down) *width_down = *e.width_down;
    if (e.width_up) *width_up = *e.width_up;
    if (e.freq_mask) *freq_mask = *e.freq_mask;
    return;
  }
}

uint8_t skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  if (const auto* o = overrides(); o && o->skip_regang) {
    return o->skip_regang(node_a, link_a, node_b, link_b);
  }
  if (!platform().skip_regang) return 0;
  for (const auto& e : *platform().skip_regang) {
    // All four numbers are compared in order, so naming the same pair of links from the other end
    // does not match.
    if (e[0] == node_a && e[1] == link_a && e[2] == node_b && e[3] == link_b) return 1;
  }
  return 0;
}

uint8_t custom_traffic() {
  if (const auto* o = overrides(); o && o->custom_traffic) return o->custom_traffic();
  // An absent setting and an explicit false both answer 0 here.
  return platform().custom_traffic.value_or(false) ? 1 : 0;
}

uint8_t custom_buffers(uint8_t node) {
  if (const auto* o = overrides(); o && o->custom_buffers) return o->custom_buffers(node);
  if (!platform().custom_buffers) return 0;
  const auto& nodes = *platform().custom_buffers;
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end() ? 1 : 0;
}

void override_io_port(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                      uint8_t* width_in, uint8_t* width_out, uint8_t* freq) {
  if (const auto* o = overrides(); o && o->override_io_port) {
    o->override_io_port(node, link, depth, device_link, width_in, width_out, freq);
    return;
  }
  if (!platform().override_io_port) return;
  for (const auto& e : *platform().override_io_port) {
    if (e.node != node || e.link != link || e.depth != depth) continue;
    // As with the device capabilities, a missing device link in the entry leaves that test out.
    if (e.device_link && *e.device_link != device_link) continue;
    if (e.width_in) *width_in = *e.width_in;
    if (e.width_out) *width_out = *e.width_out;
    if (e.freq) *freq = *e.freq;
    return;
  }
}

void override_processor_port(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                             uint8_t* freq) {
  if (const auto* o = overrides(); o && o->override_processor_port) {
    o->override_processor_port(node, link, width_in, width_out, freq);
    return;
  }
  if (!platform().override_processor_port) return;
  for (const auto& e : *platform().override_processor_port) {
    if (e.node != node || e.link != link) continue;
    // Each field is optional: an entry that gives only a frequency leaves both widths as the
    // caller passed them.
    if (e.width_in) *width_in = *e.width_in;
    if (e.width_out) *width_out = *e.width_out;
    if (e.freq) *freq = *e.freq;
    return;
  }
}

void notify_event(uint32_t severity, uint32_t code, const EventRecord* record) {
  current_machine().record_event(severity, code, record);
}

}  // namespace

// The record must not be null, because its length is read first. Its bytes are copied, so the
// event outlives the caller's record.
void Machine::Impl::record_event(uint32_t severity, uint32_t code, const EventRecord* record) {
  Event e;
  e.severity = severity;
  e.code = code;
  // Places the event among the configuration accesses: it holds how many had been counted when the
  // event arrived.
  e.config_accesses_before = config_accesses;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  size_t length = record->length;
  // A length of 0 or one beyond the structure is noted as unexpected, then clamped to keep the
  // copy inside the record. A length of 0 thus still stores one byte.
  if (length == 0 || length > sizeof(EventRecord)) {
    unexpected.push_back("event " + std::to_string(code) + " with record length " +
                         std::to_string(length));
    length = std::clamp<size_t>(length, 1, sizeof(EventRecord));
  }
  e.record.assign(bytes, bytes + length);
  events.push_back(std::move(e));
}

void Machine::Impl::build_platform_config(PlatformConfig* config, const HookOverrides* with) {
  const Platform& p = board.platform;
  // The list is built once. Rebuilding it would move the storage that configs built earlier point
  // into.
  if (p.topologies && topology_list.empty()) {
    topology_bytes = *p.topologies;
    // Pointers are taken only after all the bytes have been copied, since they point into
    // topology_bytes itself.
    for (const auto& g : topology_bytes) topology_list.push_back(g.data());
    // A null pointer ends the list. It also makes the list non-empty when the board gives zero
    // topologies, so the guard above still holds.
    topology_list.push_back(nullptr);
  }
  // An empty set of overrides takes the place of a null pointer, so the tests below need no null
  // check.
  const HookOverrides none;
  const HookOverrides& o = with != nullptr ? *with : none;
  *config = PlatformConfig{};
  config->topologies = p.topologies ? topology_list.data() : nullptr;
  config->bus_first = p.bus_first;
  config->bus_limit = p.bus_limit;
  config->bus_step = p.bus_step;
  // The hook is installed when either source has an answer. The trampoline looks up the overrides
  // again through the current machine, so `with` must be the same object that begin() stored
  // there.
  config->skip_link = (p.skip_link || o.skip_link) ? skip_link : nullptr;
  config->assign_bus_numbers =
      (p.assign_bus_numbers || o.assign_bus_numbers) ? assign_bus_numbers : nullptr;
  config->manual_chain_list =
      (p.manual_chain_list || o.manual_chain_list) ? manual_chain_list : nullptr;
  config->override_device_caps =
      (p.override_device_caps || o.override_device_caps) ? override_device_caps : nullptr;
  config->limit_processor_link =
      (p.limit_processor_link || o.limit_processor_link) ? limit_processor_link : nullptr;
  config->limit_io_link = (p.limit_io_link || o.limit_io_link) ? limit_io_link : nullptr;
  config->skip_regang = (p.skip_regang || o.skip_regang) ? skip_regang : nullptr;
  // This tests whether the board gives the setting, not its value: a board that says false still
  // gets the hook, which then answers 0.
  config->custom_traffic = (p.custom_traffic || o.custom_traffic) ? custom_traffic : nullptr;
  config->custom_buffers = (p.custom_buffers || o.custom_buffers) ? custom_buffers : nullptr;
  config->override_io_port =
      (p.override_io_port || o.override_io_port) ? override_io_port : nullptr;
  config->override_processor_port =
      (p.override_processor_port || o.override_processor_port) ? override_processor_port : nullptr;
  // Event reporting depends on the board alone; no override can switch it on.
  config->notify_event = p.notify_event ? notify_event : nullptr;
}

}  // namespace sim
