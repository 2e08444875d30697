// A board: the processors, the links between them and the I/O chains behind them, plus what the
// platform's hooks answer. Boards are built in C++ (tests) or loaded from board files (the tool).
// Every optional value left empty takes the default of the board-file format; resolve_defaults
// (sim/board_defaults.h) fills them in, from the family's figures where they depend on it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class Family : uint8_t { F10h, F0Fh };

// One end of a processor link, as listed in a processor's `links`.
struct ProcessorLink {
  uint8_t link = 0;
  std::optional<uint8_t> width_in;    // bits; overrides the coherent link's or chain's figure
  std::optional<uint8_t> width_out;   // bits
  std::optional<uint16_t> freq_caps;  // frequency capability mask
  // "fail-once", "fail-stuck", "crc:N", "end-of-chain", "tx-off", "type:N"
  std::vector<std::string> faults;
  std::string chain;  // non-empty: this link leads to the named chain (non-coherent)
};

// Register key "Ff:rrr": function and register offset.
struct RegisterKey {
  uint8_t function = 0;
  uint16_t reg = 0;
  auto operator<=>(const RegisterKey&) const = default;
};

struct Processor {
  Family family = Family::F10h;
  std::optional<uint8_t> model;     // default: the family's
  std::optional<uint8_t> stepping;  // default: the family's
  uint8_t cores = 2;
  uint8_t disabled_cores = 0;  // F3:190h bits 3:0 (family 10h)
  uint8_t capacity = 8;        // 1, 2, 4 or 8 nodes
  std::optional<uint8_t> southbridge_link;
  std::vector<ProcessorLink> links;
  std::map<RegisterKey, uint32_t> registers;  // raw reset values
  // false: the processor's northbridge answers no configuration access. Every read of any of its
  // functions is a master abort (FFFFFFFFh) and every write is dropped, as for a node number no
  // processor holds. It still runs the module at position 0: its CPUID and model-specific
  // registers answer as usual, and accesses still travel over its links.
  bool answers = true;
};

struct EndCaps {
  uint8_t width_in = 16;
  uint8_t width_out = 16;
  std::optional<uint16_t> freq_caps;  // default: the processor link default of that end's family
};

// A coherent link joins two processor links, each given as (position, link).
struct CoherentLink {
  std::array<std::pair<int, uint8_t>, 2> ends{};
  std::optional<uint8_t> width;                    // both directions, both ends
  std::optional<uint16_t> freq_caps;               // both ends
  std::optional<std::array<EndCaps, 2>> end_caps;  // per end, in the order of `ends`
};

struct DeviceLink {
  uint8_t width_in = 16;
  uint8_t width_out = 16;
  uint16_t freq_caps = 0x007F;
};

// The identifier dword a device reads at register 00h when the board gives none: vendor 1234h in
// bits 15:0, device 0001h in bits 31:16.
constexpr uint32_t DEFAULT_DEVICE_ID = 0x00011234;

struct Device {
  uint32_t id = DEFAULT_DEVICE_ID;
  uint8_t units = 1;
  uint8_t upstream_link = 0;              // master host link: the link toward the processor
  std::vector<std::string> capabilities;  // in list order after the slave capability:
                                          // "retry", "gen3", "msi", "pm", "vendor"
  std::array<DeviceLink, 2> links{};
  // "ignore-unit-id", "no-slave", "no-cap-list", "cap-loop", "cap-self-loop"
  std::vector<std::string> faults;
};

struct Chain {
  std::vector<Device> devices;  // nearest to the processor first
};

// What the platform hooks answer. An absent (nullopt) hook is not installed (NULL); a present one
// answers from its entries, the first entry that matches the call's arguments, and with the
// built-in answer (false, or values unchanged) otherwise.
struct AssignBusEntry {
  uint8_t node = 0, link = 0, secondary = 0, subordinate = 0;
};
struct ManualChainEntry {
  uint8_t node = 0, link = 0;
  std::vector<uint8_t> list;  // both FFh section ends included
};
struct DeviceCapsOverride {
  uint8_t node = 0, link = 0, depth = 0;  // link: the chain's host link
  std::optional<uint8_t> device_link, width_in, width_out;
  std::optional<uint16_t> freq_caps;
};
struct ProcessorLinkLimit {
  std::array<uint8_t, 2> near{}, far{};  // (node, link)
  std::optional<uint8_t> width_near_to_far, width_far_to_near;
  std::optional<uint16_t> freq_mask;
};
struct IoLinkLimit {
  uint8_t node = 0, link = 0, depth = 0;
  std::optional<uint8_t> width_down, width_up;
  std::optional<uint16_t> freq_mask;
};
struct IoPortOverride {
  uint8_t node = 0, link = 0, depth = 0;
  std::optional<uint8_t> device_link, width_in, width_out, freq;
};
struct ProcessorPortOverride {
  uint8_t node = 0, link = 0;
  std::optional<uint8_t> width_in, width_out, freq;
};

struct Platform {
  uint8_t bus_first = 0;
  uint8_t bus_limit = 0xFF;
  uint8_t bus_step = 0x40;
  // nullopt: the built-in list; otherwise the graphs' bytes (node count, then the entries)
  std::optional<std::vector<std::vector<uint8_t>>> topologies;
  std::optional<std::vector<std::array<uint8_t, 2>>> skip_link;
  std::optional<std::vector<AssignBusEntry>> assign_bus_numbers;
  std::optional<std::vector<ManualChainEntry>> manual_chain_list;
  std::optional<std::vector<DeviceCapsOverride>> override_device_caps;
  std::optional<std::vector<ProcessorLinkLimit>> limit_processor_link;
  std::optional<std::vector<IoLinkLimit>> limit_io_link;
  std::optional<std::vector<std::array<uint8_t, 4>>> skip_regang;
  std::optional<bool> custom_traffic;
  std::optional<std::vector<uint8_t>> custom_buffers;
  std::optional<std::vector<IoPortOverride>> override_io_port;
  std::optional<std::vector<ProcessorPortOverride>> override_processor_port;
  bool notify_event = true;
};

// A configuration access that goes wrong: the n-th of a run (counted from 0 over every read and
// write of port CFCh, from the start of each run) reads FFFFFFFFh as if nothing answered, or its
// write does not take effect. A fault only strikes an access of its own kind: a read fault named
// at a write, or a write fault named at a read, leaves that access alone.
struct AccessFault {
  enum class Kind : uint8_t { ReadAllOnes, DropWrite } kind = Kind::ReadAllOnes;
  uint64_t access_index = 0;
};

struct Board {
  std::string name;
  std::optional<bool> extended_config;  // default: as processor 0's family has it
  bool bootstrap = true;                // MSR 1Bh bit 8 of position 0
  std::vector<Processor> processors;
  std::vector<CoherentLink> coherent_links;
  std::map<std::string, Chain> chains;
  Platform platform;
  std::vector<AccessFault> access_faults;  // any order; at most one per access index
};

}  // namespace sim
