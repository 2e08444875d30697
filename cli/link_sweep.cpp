#include "cli/link_sweep.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/engine_run.h"
#include "cli/topology_view.h"
#include "core/htfabric.h"
#include "sim/fabric_readback.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace htfabric::cli {
namespace {

sim::ProcessorLink& link_entry(sim::Processor& processor, uint8_t link) {
  for (auto& l : processor.links) {
    if (l.link == link) return l;
  }
  sim::ProcessorLink added;
  added.link = link;
  processor.links.push_back(added);
  return processor.links.back();
}

// The chains node 0's configuration maps send a bus range to, among those hanging off a processor
// of the fabric, in the board's (name) order.
std::vector<std::string> reached_chains(const sim::FabricReadback& fabric) {
  std::vector<std::string> reached;
  for (const auto& [name, chain] : fabric.machine().board().chains) {
    const sim::ChainHost host = fabric.chain_host(name);
    const int node = host.position < 0 ? -1 : fabric.node_of(host.position);
    if (node >= 0 && fabric.map_to(node, host.link)) reached.push_back(name);
  }
  return reached;
}

}  // namespace

uint64_t sweep_run_count(int links, int max_failed) {
  const int top = std::clamp(max_failed, 0, std::max(links, 0));
  uint64_t total = 0;
  uint64_t binomial = 1;  // C(links, k)
  for (int k = 0;; ++k) {
    if (total > UINT64_MAX - binomial) return UINT64_MAX;
    total += binomial;
    if (k == top) return total;
    // C(links, k + 1) = C(links, k) * (links - k) / (k + 1), with the common factor of C(links, k)
    // and k + 1 divided out first so that only a result too large to hold can overflow.
    const uint64_t g = std::gcd(binomial, static_cast<uint64_t>(k + 1));
    const uint64_t factor = static_cast<uint64_t>(links - k) / (static_cast<uint64_t>(k + 1) / g);
    if (binomial / g > UINT64_MAX / factor) return UINT64_MAX;
    binomial = binomial / g * factor;
  }
}

std::vector<std::vector<int>> sweep_subsets(int links, int max_failed) {
  std::vector<std::vector<int>> out;
  const int top = std::clamp(max_failed, 0, std::max(links, 0));
  for (int size = 0; size <= top; ++size) {
    std::vector<int> s(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) s[static_cast<size_t>(i)] = i;
    while (true) {
      out.push_back(s);
      // The next combination: raise the rightmost index that still has room, reset those after it.
      int i = size - 1;
      while (i >= 0 && s[static_cast<size_t>(i)] == links - size + i) --i;
      if (i < 0) break;
      ++s[static_cast<size_t>(i)];
      for (int j = i + 1; j < size; ++j)
        s[static_cast<size_t>(j)] = s[static_cast<size_t>(j - 1)] + 1;
    }
  }
  return out;
}

sim::Board with_failed_links(const sim::Board& board, const std::vector<int>& failed) {
  sim::Board out = board;
  for (int index : failed) {
    for (const auto& [position, link] : out.coherent_links[static_cast<size_t>(index)].ends) {
      link_entry(out.processors[static_cast<size_t>(position)], link)
          .faults.push_back(SWEEP_LINK_FAULT);
    }
  }
  return out;
}

SweepOutcome sweep_one(const BoardFile& file, const std::vector<int>& failed, Engine engine,
                       Entry entry) {
  SweepOutcome o;
  o.failed = failed;
  std::optional<sim::Machine> machine;
  sim::MachineOptions options;
  options.trace = false;
  try {
    machine.emplace(with_failed_links(file.board, failed), options);
  } catch (const sim::BoardError& e) {
    o.built = false;
    o.build_error = e.what();
    return o;
  }
  const sim::Machine& m = *machine;
  EngineView how;
  const sim::RunResult result =
      run_module(*machine, engine, &how, DEFAULT_INSTRUCTION_BUDGET, entry);
  o.engine_stop = how.stop_message;
  o.outcome = result.outcome;
  o.halt_address = result.halt_address;
  const sim::FabricReadback fabric(m);
  o.nodes = fabric.node_count();
  o.nodes_discovered = o.nodes;
  for (const auto& e : result.events) {
    if (e.severity != SEV_INFO) o.notable_events.push_back(e.code);
    // The record of a fallback holds the last node discovery numbered before it gave up.
    if (e.code == EV_TOPOLOGY_UNMATCHED && e.record.size() > 1) {
      o.nodes_discovered = e.record[1] + 1;
    }
  }
  // What the topology finder needs of the view: the outcome, the events, the nodes and their
  // routes.
  FabricView v;
  v.outcome = result.outcome;
  v.events = result.events;
  read_nodes(fabric, v);
  o.topology = find_matched_topology(m, file, v);
  o.chains_reached = reached_chains(fabric);
  const sim::VerifyReport report = sim::verify_fabric(m);
  o.verified = report.passed;
  for (const auto& c : report.checks) {
    if (!c.passed) o.failed_checks.push_back(c.name);
  }
  return o;
}

void for_each_in_parallel(size_t count, int jobs, std::atomic<uint64_t>* done,
                          const std::function<void(size_t)>& run) {
  std::atomic<size_t> next{0};
  // An exception in a worker (memory running out) would end the process from its thread: the
  // first is kept, the other workers stop taking runs, and it is thrown again here once they
  // are joined, to be reported as any other.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto worker = [&] {
    try {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        run(i);
        if (done) done->fetch_add(1, std::memory_order_relaxed);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
      next.store(count);
    }
  };
  const size_t threads =
      std::min(static_cast<size_t>(std::max(jobs, 1)), std::max<size_t>(count, 1));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the runs
    }
  }
  worker();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<SweepOutcome> run_sweep(const BoardFile& board,
                                    const std::vector<std::vector<int>>& subsets, int jobs,
                                    std::atomic<uint64_t>* done, Engine engine, Entry entry) {
  std::vector<SweepOutcome> outcomes(subsets.size());
  for_each_in_parallel(subsets.size(), jobs, done, [&](size_t i) {
    outcomes[i] = sweep_one(board, subsets[i], engine, entry);
  });
  return outcomes;
}

}  // namespace htfabric::cli
