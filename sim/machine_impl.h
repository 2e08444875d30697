// Private state of the simulated machine, shared by its implementation files.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hw/config_access.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "sim/machine.h"
#include "sim/register_file.h"

namespace sim {

constexpr int MAX_PROCESSOR_LINKS = 8;
constexpr uint32_t FUNCTION_BYTES = 0x1000;
constexpr uint8_t PROCESSOR_FUNCTIONS = 5;
using htfabric::NODE_DEVICE_BASE;  // node n answers as device 18h + n of bus 0
constexpr int NODE_NUMBERS = 8;  // devices 18h to 1Fh
constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;

// What a processor link is physically wired to.
struct Wire {
  enum class Kind : uint8_t { None, Processor, Chain } kind = Kind::None;
  int peer = -1;          // Processor: the other end's position; Chain: the chain's index
  uint8_t peer_link = 0;  // Processor: the other end's link
};

struct ProcessorState {
  Family family = Family::F10h;
  uint8_t link_count = 0;  // the family's link numbers
  std::array<bool, MAX_PROCESSOR_LINKS> present{};
  std::array<Wire, MAX_PROCESSOR_LINKS> wires{};
  bool answers = true;  // false: every configuration access it claims is a master abort
  RegisterFile regs{PROCESSOR_FUNCTIONS * FUNCTION_BYTES};
};

struct DeviceState {
  uint8_t units = 1;
  int slave_offset = -1;                                        // -1: no slave capability
  std::vector<std::pair<std::string, int>> capability_offsets;  // in list order
  RegisterFile regs{FUNCTION_BYTES};

  // Base UnitID, 0 when the device has no slave capability (it then never leaves device 0).
  uint8_t unit_id() const {
    if (slave_offset < 0) return 0;
    return static_cast<uint8_t>(
        htfabric::device::BASE_UNIT_ID.get(regs.read(static_cast<uint32_t>(slave_offset))));
  }
};

struct ChainState {
  std::string name;
  int owner = -1;  // processor position
  uint8_t owner_link = 0;
  std::vector<DeviceState> devices;
};

// Who claimed one access, without allocation (converted to a Claimant only for the trace).
struct Claim {
  Claimant::Type type = Claimant::Type::None;
  int position = -1;
  int chain = -1;
  int device = -1;
  bool all_ones = false;  // claimed, but nothing behind it answers (reads FFFFFFFFh, drops writes)
};

struct Machine::Impl {
  Board board;
  MachineOptions options;
  bool extended_config = false;

  std::vector<ProcessorState> processors;
  std::vector<ChainState> chains;
  std::map<std::string, int> chain_index;

  // Processor 0's state outside configuration space.
  uint32_t cf8 = 0;
  uint64_t msr_apic_base = 0;
  uint64_t msr_nb_config = 0;

  // Per run() or call().
  std::vector<Access> trace;
  std::vector<Event> events;
  std::vector<std::array<uint8_t, 2>> skipped_links;  // skip_link answered true
  std::vector<std::string> unexpected;
  uint64_t config_accesses = 0;
  const HookOverrides* overrides = nullptr;

  // The board's access faults and the options' one, by access index; `next_fault` is the first
  // one the run has not passed yet.
  std::vector<AccessFault> access_faults;
  size_t next_fault = 0;
  // True when an access fault strikes configuration access `index`, a write or a read. Indices
  // must be asked in increasing order within a run.
  bool access_faulted(uint64_t index, bool write);

  // Where an access for each node number ends up (a position, or -1 for a master abort), as long
  // as no processor register that steers accesses changes.
  static constexpr int ROUTE_UNKNOWN = -2;
  std::array<int, NODE_NUMBERS> route_cache{};
  bool route_learned = false;  // the last walk taught a processor a new default link
  void forget_routes() { route_cache.fill(ROUTE_UNKNOWN); }
  std::jmp_buf* halt_jump = nullptr;
  uint32_t halt_address = 0;

  // Hook answers: the PlatformConfig of the board alone, and the one of the current run.
  std::vector<std::vector<uint8_t>> topology_bytes;
  std::vector<const TopologyGraph*> topology_list;
  PlatformConfig board_config{};
  PlatformConfig run_config{};

  explicit Impl(Board b, MachineOptions o);

  // Building (machine_build.cpp).
  void build();
  void build_processor(int position);
  void build_chain(ChainState& chain, const Chain& description);
  void reset();
  void reset_processor_state();  // CF8h latch, model-specific registers, route cache

  // The platform primitives (platform_backend.cpp).
  void port_out(uint16_t port, uint32_t value);
  uint32_t port_in(uint16_t port);
  void cpuid(uint32_t function, uint32_t out[4]);
  uint64_t msr_read(uint32_t number);
  void msr_write(uint32_t number, uint64_t value);
  [[noreturn]] void halt(uint32_t address);

  // Configuration access travel. `address` is a ConfigAddress. Reads and writes decode it
  // (platform_backend.cpp); accesses to a processor node travel by the routing state
  // (processor.cpp), every other access through the configuration maps to a chain (chain.cpp).
  uint32_t config_read(uint32_t address, Claim* claim);
  void config_write(uint32_t address, uint32_t value, Claim* claim);
  // The position that claims an access to node `node` starting at position 0, or -1 (abort).
  int route_to_node(uint8_t node);
  int walk_to_node(uint8_t node);  // the same, without the cache
  // The processor `position`'s link `link` leads on to another processor: the (position, link)
  // at the far end, or {-1, 0}.
  std::pair<int, uint8_t> lead_on(int position, uint8_t link) const;
  // The chain device function that answers (bus, device) behind the starting processor's maps.
  Claim route_to_chain(uint8_t bus, uint8_t device);

  // Hooks (hooks.cpp).
  void build_platform_config(PlatformConfig* config, const HookOverrides* with);
  void record_event(uint32_t severity, uint32_t code, const EventRecord* record);

  void begin(const HookOverrides* with);
  Claimant claimant(const Claim& c) const;
};

// The machine the platform primitives and hooks of this thread serve; aborts when none is.
Machine::Impl& current_machine();
void set_current_machine(Machine::Impl* machine);
Machine::Impl* current_machine_or_null();

// Processor register helpers shared by the travel, the verifier and the builder.
inline uint32_t processor_offset(uint32_t function, uint32_t reg) {
  return function * FUNCTION_BYTES + reg;
}
// Byte offset of a link register block in the processor's register file: links 0 to 3 in
// function 0, the second sublinks 4 to 7 in function 4.
inline uint32_t link_block_offset(uint8_t link) {
  const htfabric::link_block::BlockPlace place = htfabric::link_block::block_place(link);
  return processor_offset(place.function, place.reg);
}

}  // namespace sim
