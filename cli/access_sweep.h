// The access-fault sweep: the board run once for every configuration access of its clean run, that
// one access faulted as a marginal link or a register that does not take a write would fault it (a
// read returns FFFFFFFFh, a write has no effect). Each run is put in one of four classes by what it
// leaves and what it says: a sound fabric (the route verifier passes) with or without an event the
// clean run did not raise, or an unsound one with or without such an event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/engine_choice.h"
#include "sim/machine.h"

namespace htfabric::cli {

enum class FaultClass : uint8_t {
  Sound,             // the route verifier passes and no new event was raised
  SoundAnnounced,    // it passes, and an event the clean run did not raise announced a fallback
  UnsoundAnnounced,  // it fails (or the module halted), and a new event or the halt says so
  UnsoundSilent,     // it fails, and nothing the clean run did not say tells anyone
};
constexpr int FAULT_CLASS_COUNT = 4;

// "sound", "sound, fallback announced", "unsound, with an event", "unsound, silent".
const char* fault_class_text(FaultClass c);
// "sound", "sound_fallback_announced", "unsound_with_event", "unsound_silent".
const char* fault_class_key(FaultClass c);

// A configuration access of the clean run.
struct CleanAccess {
  sim::AccessFault::Kind kind = sim::AccessFault::Kind::ReadAllOnes;  // the fault that fits it
  uint32_t address = 0;                                               // its ConfigAddress
};

// An event by its code and record: two events are the same when both are.
struct EventKey {
  uint32_t code = 0;
  std::vector<uint8_t> record;
  auto operator<=>(const EventKey&) const = default;
};

struct CleanRun {
  bool built = true;
  std::string build_error;
  sim::Outcome outcome = sim::Outcome::Completed;
  bool verified = false;
  std::vector<std::string> failed_checks;
  std::vector<EventKey> events;  // above information severity, in order
  std::vector<CleanAccess> accesses;
  std::string engine_stop;  // the object engine stopped the run: why (empty otherwise)
};

struct FaultedRun {
  uint64_t access = 0;  // index of the faulted access
  CleanAccess faulted;
  FaultClass outcome = FaultClass::Sound;
  bool halted = false;
  std::vector<uint32_t> new_events;  // codes of the events the clean run did not raise, in order
  std::vector<std::string> failed_checks;
  std::string engine_stop;
};

// The clean run of the board by `entry`, with a trace of its configuration accesses.
CleanRun clean_run(const BoardFile& board, Engine engine, Entry entry);

// The board run again with access `access` of the clean run faulted by the fault of its kind.
FaultedRun faulted_run(const BoardFile& board, const CleanRun& clean, uint64_t access,
                       Engine engine, Entry entry);

// Every access of the clean run faulted in turn over `jobs` worker threads; run i faults access i
// whatever the number of threads. `done`, when given, counts finished runs.
std::vector<FaultedRun> run_access_fault_sweep(const BoardFile& board, const CleanRun& clean,
                                               int jobs, std::atomic<uint64_t>* done, Engine engine,
                                               Entry entry);

}  // namespace htfabric::cli
