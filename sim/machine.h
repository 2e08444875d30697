// The simulated machine: processors with five functions of configuration registers each, coherent
// links between them, chains of devices behind non-coherent links, port CF8h/CFCh decoding, CPUID,
// model-specific registers, and the halt. Configuration accesses start at board position 0 and
// travel by the routing tables and configuration maps the module programs, as on the hardware.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/htfabric.h"
#include "sim/board.h"

namespace sim {

// A board that cannot be built (a link to a processor that does not exist, an end used twice...).
class BoardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Outcome : uint8_t { Completed, NotBootstrap, Halted };

struct Event {
  uint32_t severity = 0;
  uint32_t code = 0;
  std::vector<uint8_t> record;  // the whole record, byte 0 (the length) included
  // Configuration accesses the run had made when the module raised the event: it was raised
  // between access number config_accesses_before - 1 and the next one.
  uint64_t config_accesses_before = 0;
};

enum class AccessKind : uint8_t { ConfigRead, ConfigWrite, MsrRead, MsrWrite, Cpuid, Halt };

// Who answered a configuration access.
struct Claimant {
  enum class Type : uint8_t { None, Processor, Device } type = Type::None;  // None: master abort
  int position = -1;  // processor position (Processor), or owning processor position (Device)
  std::string chain;  // Device: the chain's board name
  int device = -1;    // Device: index in the chain, 0 next to the processor
};

struct Access {
  AccessKind kind = AccessKind::ConfigRead;
  uint32_t address = 0;   // ConfigAddress (bus << 20 | device << 15 | function << 12 | register),
                          // or the MSR number, or the CPUID function
  uint64_t value = 0;     // value read or written
  Claimant claimed_by;    // configuration accesses only
  bool extended = false;  // C001001Fh bit 46 was set during the access
  bool faulted = false;   // an access fault struck it: it read FFFFFFFFh, or its write was lost
};

struct RunResult {
  Outcome outcome = Outcome::Completed;
  uint32_t halt_address = 0;
  std::vector<Event> events;
  uint64_t config_accesses = 0;
  // Every (node, link) the platform's skip_link hook answered true for, in the order asked: which
  // links the module passed over on the platform's word.
  std::vector<std::array<uint8_t, 2>> skipped_links;
};

// Replaces one hook of the board's platform for a run; an empty function keeps the board's hook.
struct HookOverrides {
  std::function<uint8_t(uint8_t, uint8_t)> skip_link;
  std::function<uint8_t(uint8_t, uint8_t, uint8_t*, uint8_t*)> assign_bus_numbers;
  std::function<uint8_t(uint8_t, uint8_t, const uint8_t**)> manual_chain_list;
  std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t, uint8_t,
                     uint8_t*, uint8_t*, uint16_t*)>
      override_device_caps;
  std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t*)>
      limit_processor_link;
  std::function<void(uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t*)> limit_io_link;
  std::function<uint8_t(uint8_t, uint8_t, uint8_t, uint8_t)> skip_regang;
  std::function<uint8_t()> custom_traffic;
  std::function<uint8_t(uint8_t)> custom_buffers;
  std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint8_t*)>
      override_io_port;
  std::function<void(uint8_t, uint8_t, uint8_t*, uint8_t*, uint8_t*)> override_processor_port;
};

struct MachineOptions {
  bool trace = true;  // record every access in trace()
  // One more faulted configuration access, on top of the board's access_faults.
  std::optional<AccessFault> fault;
  // Remember where an access for each node number ends up until a register that steers accesses
  // changes. Runs are the same either way; it is switched off only to check just that.
  bool route_cache = true;
};

class Machine {
 public:
  explicit Machine(Board board, MachineOptions options = {});  // throws BoardError
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs fabric_init with the board's PlatformConfig (hooks answering from the board's platform
  // entries, with `overrides` taking precedence). The machine keeps its state afterwards.
  RunResult run(const HookOverrides& overrides = {});
  // As run(), with `entry` called in place of fabric_init: a harness that runs the module's phases
  // on working records it keeps, to inspect them afterwards.
  RunResult run(const HookOverrides& overrides,
                const std::function<void(const PlatformConfig*)>& entry);

  // Makes this machine the platform while fn runs, for unit tests of single module operations.
  // Events raised inside go to events(). Returns Halted when the module halted inside fn.
  Outcome call(const std::function<void()>& fn);

  // The PlatformConfig that run() passes (valid while the machine lives). Tests that call module
  // operations through call() can point a FabricState's config at it.
  const PlatformConfig* platform_config();

  // Puts every register and model-specific register back to the board's reset state, so that the
  // same machine can run again from power-on.
  void reset();

  const Board& board() const;
  int processor_count() const;

  // The debugger's view of the registers: by board position, bypassing routes and maps.
  uint32_t reg(int position, uint8_t function, uint16_t offset) const;
  void set_reg(int position, uint8_t function, uint16_t offset, uint32_t value);
  uint32_t reset_reg(int position, uint8_t function, uint16_t offset) const;
  bool was_written(int position, uint8_t function, uint16_t offset) const;

  uint8_t node_number(int position) const;   // F0:60h bits 2:0
  int position_of_node(uint8_t node) const;  // the lowest position with that node number, or -1
  // The (position, link) at the far end of a processor link when an access can travel over it to
  // another processor (wired to one, coherent link type and neither end stopped), else nullopt.
  std::optional<std::pair<int, uint8_t>> coherent_far_end(int position, uint8_t link) const;

  int device_count(const std::string& chain) const;
  uint32_t device_reg(const std::string& chain, int index, uint16_t offset) const;
  void set_device_reg(const std::string& chain, int index, uint16_t offset, uint32_t value);
  bool device_was_written(const std::string& chain, int index, uint16_t offset) const;
  uint8_t device_unit_id(const std::string& chain, int index) const;  // base UnitID
  // Offset of a device's capability: "slave", "retry", "gen3", ...; -1 when it has none.
  int device_capability_offset(const std::string& chain, int index, const std::string& cap) const;

  uint64_t msr(uint32_t number) const;

  // Trace, events, unexpected accesses and the access count all belong to the last run() or
  // call(); each run or call starts them afresh. A configuration access is traced with the
  // ConfigAddress the module formed (register bits 11:8 from CF8h bits 27:24); `extended` tells
  // whether those bits took effect.
  const std::vector<Access>& trace() const;
  const std::vector<Event>& events() const;            // of the last run() or call()
  const std::vector<std::string>& unexpected() const;  // accesses the hardware would not expect
  uint64_t config_access_count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
