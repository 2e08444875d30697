// The forms of a sweep's result, as docs/sweep-format.md describes them. A link-failure sweep: a
// text table of one row per run with a summary, and its versioned JSON object. An access-fault
// sweep: a table of the outcome classes by kind of access with every silent run listed, and its
// JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/access_sweep.h"
#include "cli/board_file.h"
#include "cli/link_sweep.h"

namespace htfabric::cli {

constexpr int SWEEP_FORMAT_VERSION = 1;

struct SweepResult {
  std::string board_name;
  std::string board_file;  // the file name, or the built-in board's label
  int max_failed = 0;      // at most this many links failed at once (at most the link count)
  int processors = 0;      // the board's processors: the nodes of a whole fabric
  std::vector<sim::CoherentLink> links;
  std::vector<std::string> chains;  // every chain of the board, by name
  std::vector<SweepOutcome> runs;   // runs[0] is the reference run, with no link failed
  Entry entry = Entry::Plain;       // named in both forms only when it is the checked entry
};

// "0:1-2:0": a coherent link named by its ends, position:link, in the board's order of its ends.
std::string link_name(const sim::CoherentLink& link);

// True when the run fell back to node 0 alone because no graph matched.
bool fell_back(const SweepOutcome& run);

std::string render_sweep_text(const SweepResult& sweep);
nlohmann::ordered_json render_sweep_json(const SweepResult& sweep);

constexpr int ACCESS_FAULT_SWEEP_FORMAT_VERSION = 1;

struct AccessFaultSweepResult {
  std::string board_name;
  std::string board_file;
  Entry entry = Entry::Plain;
  CleanRun clean;
  std::vector<FaultedRun> runs;  // runs[i] faults access i of the clean run
};

std::string render_access_fault_sweep_text(const AccessFaultSweepResult& sweep);
nlohmann::ordered_json render_access_fault_sweep_json(const AccessFaultSweepResult& sweep);

}  // namespace htfabric::cli
