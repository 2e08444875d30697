/*
 * Runs a board once without a fault to list its configuration accesses, then again with one of
 * them faulted, and grades the faulted run against the clean one. clean_run has to come first: its
 * accesses fix how many faulted runs there are and which fault each gets, and its events are the
 * baseline for what counts as new. In the sweep each run builds its own machine, while the board
 * and the clean run are shared between threads and only read.
 */
#include "cli/access_sweep.h"

#include <algorithm>
#include <optional>

#include "cli/engine_run.h"
#include "cli/link_sweep.h"
#include "core/htfabric.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace htfabric::cli {
namespace {

// What a run says beyond progress: warnings, errors and faults.
std::vector<EventKey> notable_events(const sim::RunResult& result) {
  std::vector<EventKey> out;
  for (const sim::Event& e : result.events) {
    if (e.severity != SEV_INFO) out.push_back({e.code, e.record});
  }
  return out;
}

std::vector<std::string> failed_check_names(const sim::VerifyReport& report) {
  std::vector<std::string> out;
  for (const auto& c : report.checks) {
    if (!c.passed) out.push_back(c.name);
  }
  return out;
}

}  // namespace

const char* fault_class_text(FaultClass c) {
  switch (c) {
    case FaultClass::Sound:
      return "sound";
    case FaultClass::SoundAnnounced:
      return "sound, fallback announced";
    case FaultClass::UnsoundAnnounced:
      return "unsound, with an event";
    case FaultClass::UnsoundSilent:
      return "unsound, silent";
  }
  return "";
}

const char* fault_class_key(FaultClass c) {
  switch (c) {
    case FaultClass::Sound:
      return "sound";
    case FaultClass::SoundAnnounced:
      return "sound_fallback_announced";
    case FaultClass::UnsoundAnnounced:
      return "unsound_with_event";
    case FaultClass::UnsoundSilent:
      return "unsound_silent";
  }
  return "";
}

CleanRun clean_run(const BoardFile& board, Engine engine, Entry entry) {
  CleanRun clean;
  // Held in an optional because the constructor can throw BoardError, while the machine must
  // outlive the try block for the run, the verifier and the trace.
  std::optional<sim::Machine> machine;
  try {
    machine.emplace(board.board, sim::MachineOptions{});
  } catch (const sim::BoardError& e) {
    clean.built = false;
    clean.build_error = e.what();
    return clean;
  }
  EngineView how;
  const sim::RunResult result =
      run_module(*machine, engine, &how, DEFAULT_INSTRUCTION_BUDGET, entry);
  clean.engine_stop = how.stop_message;
  clean.outcome = result.outcome;
  const sim::VerifyReport report = sim::verify_fabric(*machine);
  clean.verified = report.passed;
  clean.failed_checks = failed_check_names(report);
  clean.events = notable_events(result);
  // Other kinds of access are skipped, so an index into accesses counts configuration reads and
  // writes alone. faulted_run hands the same index to the machine, and it must be below the size
  // of this list.
  for (const sim::Access& a : machine->trace()) {
    if (a.kind == sim::AccessKind::ConfigRead) {
      clean.accesses.push_back({sim::AccessFault::Kind::ReadAllOnes, a.address});
    } else if (a.kind == sim::AccessKind::ConfigWrite) {
      clean.accesses.push_back({sim::AccessFault::Kind::DropWrite, a.address});
    }
  }
  return clean;
}

FaultedRun faulted_run(const BoardFile& board, const CleanRun& clean, uint64_t access,
                       Engine engine, Entry entry) {
  FaultedRun run;
  run.access = access;
  run.faulted = clean.accesses[static_cast<size_t>(access)];
  sim::MachineOptions options;
  options.trace = false;
  options.fault = sim::AccessFault{run.faulted.kind, access};
  // The clean run built the same board: this one builds too.
  sim::Machine machine(board.board, options);
  EngineView how;
  const sim::RunResult result =
      run_module(machine, engine, &how, DEFAULT_INSTRUCTION_BUDGET, entry);
  run.engine_stop = how.stop_message;
  run.halted = result.outcome == sim::Outcome::Halted;
  const sim::VerifyReport report = sim::verify_fabric(machine);
  run.failed_checks = failed_check_names(report);
  // An event is new when the clean run raised none with the same code and record.
  std::vector<EventKey> known = clean.events;
  // binary_search needs sorted input; sorting a copy leaves clean.events as it is for other
  // threads reading it.
  std::sort(known.begin(), known.end());
  for (const EventKey& e : notable_events(result)) {
    // A known code with a different record is new, but a known event raised more often than in the
    // clean run is not.
    if (!std::binary_search(known.begin(), known.end(), e)) run.new_events.push_back(e.code);
  }
  const bool announced = !run.new_events.empty();
  // A passing verifier is not enough if the module halted: that run becomes UnsoundAnnounced even
  // with no new event.
  if (report.passed && !run.halted) {
    run.outcome = announced ? FaultClass::SoundAnnounced : FaultClass::Sound;
  } else {
    // A halt stops the machine where it is: nobody takes what it left for a working fabric.
    run.outcome =
        announced || run.halted ? FaultClass::UnsoundAnnounced : FaultClass::UnsoundSilent;
  }
  return run;
}

std::vector<FaultedRun> run_access_fault_sweep(const BoardFile& board, const CleanRun& clean,
                                               int jobs, std::atomic<uint64_t>* done, Engine engine,
                                               Entry entry) {
  // Sized before the work starts, so each call writes only its own slot and needs no lock.
  std::vector<FaultedRun> runs(clean.accesses.size());
  for_each_in_parallel(runs.size(), jobs, done, [&](size_t i) {
    runs[i] = faulted_run(board, clean, static_cast<uint64_t>(i), engine, entry);
  });
  return runs;
}

}  // namespace htfabric::cli
