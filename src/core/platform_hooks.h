// Every call of a platform hook goes through this header, one function per hook, so that two rules
// hold in one place:
//  - a hook that is NULL means the built-in behaviour: a question is answered "no", and an
//    adjustment leaves the module's values as they are;
//  - a boolean answer counts as true when its low 8 bits are not 0.
// The block itself is never NULL here: fabric_init returns at once without one, so no phase tests
// for it. The functions are folded into their callers, so that a hook adds no frame of the
// module's own to the stack it runs on.
#pragma once

#include <stdint.h>

#include "core/htfabric.h"
#include "hw/config_access.h"

namespace htfabric {

// A hook's boolean answer.
inline bool is_true(uint32_t value) {
  return (value & 0xFFu) != 0;
}

[[gnu::always_inline]] inline bool hook_skip_link(const PlatformConfig* c, uint8_t node,
                                                  uint8_t link) {
  if (c->skip_link == nullptr) return false;
  return is_true(c->skip_link(node, link));
}

// True when the platform numbered the chain itself, its numbers in the two out-values.
[[gnu::always_inline]] inline bool hook_assign_bus_numbers(const PlatformConfig* c, uint8_t node,
                                                           uint8_t link, uint8_t* secondary_bus,
                                                           uint8_t* subordinate_bus) {
  if (c->assign_bus_numbers == nullptr) return false;
  return is_true(c->assign_bus_numbers(node, link, secondary_bus, subordinate_bus));
}

// True when the platform hands over a manual chain list for the chain.
[[gnu::always_inline]] inline bool hook_manual_chain_list(const PlatformConfig* c, uint8_t node,
                                                          uint8_t link, const uint8_t** list) {
  if (c->manual_chain_list == nullptr) return false;
  return is_true(c->manual_chain_list(node, link, list));
}

// The platform's last word on a device end's capabilities. The device's identifier (register 0 of
// `device_function`) is read only when the platform has a hook to pass it to.
[[gnu::always_inline]] inline void hook_override_device_caps(
    const PlatformConfig* c, uint8_t host_node, uint8_t host_link, uint8_t depth,
    ConfigAddress device_function, uint8_t device_link, uint8_t* max_width_in,
    uint8_t* max_width_out, uint16_t* freq_caps) {
  if (c->override_device_caps == nullptr) return;
  uint32_t id;
  config_read(device_function, &id);
  c->override_device_caps(host_node, host_link, depth, address_high_bits(device_function),
                          address_bus(device_function), address_device(device_function), id,
                          device_link, max_width_in, max_width_out, freq_caps);
}

[[gnu::always_inline]] inline void hook_limit_processor_link(
    const PlatformConfig* c, uint8_t near_node, uint8_t near_link, uint8_t far_node,
    uint8_t far_link, uint8_t* width_near_to_far, uint8_t* width_far_to_near, uint16_t* freq_mask) {
  if (c->limit_processor_link == nullptr) return;
  c->limit_processor_link(near_node, near_link, far_node, far_link, width_near_to_far,
                          width_far_to_near, freq_mask);
}

[[gnu::always_inline]] inline void hook_limit_io_link(const PlatformConfig* c, uint8_t host_node,
                                                      uint8_t host_link, uint8_t depth,
                                                      uint8_t* width_down, uint8_t* width_up,
                                                      uint16_t* freq_mask) {
  if (c->limit_io_link == nullptr) return;
  c->limit_io_link(host_node, host_link, depth, width_down, width_up, freq_mask);
}

// True when the platform keeps the two sublink pairs apart.
[[gnu::always_inline]] inline bool hook_skip_regang(const PlatformConfig* c, uint8_t node_a,
                                                    uint8_t link_a, uint8_t node_b,
                                                    uint8_t link_b) {
  if (c->skip_regang == nullptr) return false;
  return is_true(c->skip_regang(node_a, link_a, node_b, link_b));
}

// True when the platform has distributed the traffic itself.
[[gnu::always_inline]] inline bool hook_custom_traffic(const PlatformConfig* c) {
  if (c->custom_traffic == nullptr) return false;
  return is_true(c->custom_traffic());
}

// True when the platform has set the node's buffers itself.
[[gnu::always_inline]] inline bool hook_custom_buffers(const PlatformConfig* c, uint8_t node) {
  if (c->custom_buffers == nullptr) return false;
  return is_true(c->custom_buffers(node));
}

[[gnu::always_inline]] inline void hook_override_io_port(const PlatformConfig* c, uint8_t host_node,
                                                         uint8_t host_link, uint8_t depth,
                                                         uint8_t device_link, uint8_t* sel_width_in,
                                                         uint8_t* sel_width_out,
                                                         uint8_t* sel_freq) {
  if (c->override_io_port == nullptr) return;
  c->override_io_port(host_node, host_link, depth, device_link, sel_width_in, sel_width_out,
                      sel_freq);
}

[[gnu::always_inline]] inline void hook_override_processor_port(const PlatformConfig* c,
                                                                uint8_t node, uint8_t link,
                                                                uint8_t* sel_width_in,
                                                                uint8_t* sel_width_out,
                                                                uint8_t* sel_freq) {
  if (c->override_processor_port == nullptr) return;
  c->override_processor_port(node, link, sel_width_in, sel_width_out, sel_freq);
}

[[gnu::always_inline]] inline void hook_notify_event(const PlatformConfig* c, uint32_t severity,
                                                     uint32_t code, const EventRecord* record) {
  if (c->notify_event == nullptr) return;
  c->notify_event(severity, code, record);
}

}  // namespace htfabric
