// The link-failure sweep: the board run once for every set of at most N failed coherent links, the
// empty set first as the reference run. A failed link is dead at both ends: its failure flag is
// set and stays set when written back (the `fail-stuck` fault), as on a link that never trained.
// Each run is kept lean: a machine without a trace, the module's run, the route verifier, and only
// what the outcome needs read back (the nodes and their routing tables, node 0's maps).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/engine_choice.h"
#include "cli/fabric_view.h"

namespace htfabric::cli {

// The fault a sweep puts on both ends of every link it fails.
constexpr const char* SWEEP_LINK_FAULT = "fail-stuck";

// Without --max-runs, a sweep of more runs than this is refused before anything runs.
constexpr uint64_t DEFAULT_SWEEP_RUN_LIMIT = 100000;

// The number of subsets of at most `max_failed` of `links` links: the sum of the binomials
// C(links, 0) + ... + C(links, max_failed), saturating at UINT64_MAX.
uint64_t sweep_run_count(int links, int max_failed);

// Every subset of at most `max_failed` of the indices 0 to links - 1, by size and then in
// lexicographic order of the indices: {}, {0}, {1}, ..., {0, 1}, {0, 2}, ...
std::vector<std::vector<int>> sweep_subsets(int links, int max_failed);

// The board with each of the coherent links `failed` (indices into board.coherent_links) dead at
// both ends; faults the board already gives those ends are kept.
sim::Board with_failed_links(const sim::Board& board, const std::vector<int>& failed);

struct SweepOutcome {
  std::vector<int> failed;  // indices into the board's coherent_links
  bool built = true;        // false: the simulator could not build the faulted board
  std::string build_error;
  sim::Outcome outcome = sim::Outcome::Completed;
  uint32_t halt_address = 0;
  int nodes = 1;             // nodes of the fabric after the run (node 0's node count)
  int nodes_discovered = 1;  // before a fallback to node 0 alone; else the same as `nodes`
  TopologyView topology;
  std::vector<uint32_t> notable_events;     // codes of every event above information, in order
  std::vector<std::string> chains_reached;  // node 0's maps route a bus range to them
  bool verified = false;
  std::vector<std::string> failed_checks;
  std::string engine_stop;  // the object engine stopped this run: why (empty otherwise)
};

// One run of the board with `failed` links dead.
SweepOutcome sweep_one(const BoardFile& board, const std::vector<int>& failed,
                       Engine engine = Engine::Host, Entry entry = Entry::Plain);

// Calls run(i) for every i below `count`, spread over `jobs` worker threads (the calling thread one
// of them); each call must write only what belongs to its i. `done`, when given, counts finished
// calls.
void for_each_in_parallel(size_t count, int jobs, std::atomic<uint64_t>* done,
                          const std::function<void(size_t)>& run);

// Runs every subset over `jobs` worker threads; outcome i belongs to subsets[i] whatever the
// number of threads. `done`, when given, counts finished runs (for a progress display).
std::vector<SweepOutcome> run_sweep(const BoardFile& board,
                                    const std::vector<std::vector<int>>& subsets, int jobs,
                                    std::atomic<uint64_t>* done, Engine engine = Engine::Host,
                                    Entry entry = Entry::Plain);

}  // namespace htfabric::cli
