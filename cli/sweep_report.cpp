/*
 * Turns a finished link-failure sweep into an aligned text table or a JSON object. Both renderers
 * walk the runs in order, so a run's number is its index in sweep.runs, and a failed link is an
 * index into sweep.links. Small helpers make one table cell or one JSON value each from a run, and
 * check whether the run was built before showing results that only a built run has. Both forms
 * take their totals from the same summarize call, which keeps them in agreement.
 */
#include "cli/sweep_report.h"

#include <algorithm>
#include <array>

#include "cli/event_catalogue.h"
#include "cli/text_format.h"
#include "core/htfabric.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

// "1 run", "4 runs".
std::string plural(size_t count, const char* noun) {
  // The plural only appends "s", so the noun must be one that forms it that way. Zero takes the
  // plural too: "0 runs".
  return strf("%zu %s%s", count, noun, count == 1 ? "" : "s");
}

const char* run_outcome_name(const SweepOutcome& run) {
  return run.built ? outcome_name(run.outcome) : "not-built";
}

// Each entry of run.failed must be a valid index into sweep.links, since it is used without a
// range check. A run with no failed link, such as the reference, gives "none".
std::string failed_links_text(const SweepResult& sweep, const SweepOutcome& run) {
  if (run.failed.empty()) return "none";
  std::string out;
  for (int index : run.failed) {
    if (!out.empty()) out += " ";
    out += link_name(sweep.links[static_cast<size_t>(index)]);
  }
  return out;
}

std::string nodes_text(const SweepOutcome& run) {
  if (!run.built) return "-";
  // The discovered count is shown only when it differs from the final one: 1 node kept of 4
  // discovered reads "1 (4 found)".
  if (run.nodes_discovered != run.nodes) {
    return strf("%d (%d found)", run.nodes, run.nodes_discovered);
  }
  return std::to_string(run.nodes);
}

std::string topology_text(const SweepOutcome& run) {
  if (!run.built || run.outcome != sim::Outcome::Completed) return "-";
  const TopologyView& t = run.topology;
  // Tested before matched, so a run with the unmatched event reads as a fallback, and "not found"
  // is left for unmatched runs without that event.
  if (fell_back(run)) return "fallback: node 0 alone";
  if (!t.matched) return "not found";
  std::string out = strf("%s %d", t.builtin_list ? "built-in" : "platform", t.graph);
  if (!t.shape.empty()) out += " (" + t.shape + ")";
  return out;
}

std::string event_text(const SweepOutcome& run) {
  if (run.notable_events.empty()) return "-";
  std::string out = event_name(run.notable_events.front());
  // Only the first event is named and the others are counted: three events give the first name and
  // " +2".
  if (run.notable_events.size() > 1) out += strf(" +%zu", run.notable_events.size() - 1);
  return out;
}

std::string chains_text(const SweepResult& sweep, const SweepOutcome& run) {
  if (!run.built) return "-";
  std::string out = strf("%zu/%zu", run.chains_reached.size(), sweep.chains.size());
  // The names are added only when some but not all chains were reached. With two chains, reaching
  // one gives "1/2:" and its name, while "0/2" and "2/2" need no list.
  if (!run.chains_reached.empty() && run.chains_reached.size() < sweep.chains.size()) {
    out += ":";
    for (const auto& c : run.chains_reached) out += " " + c;
  }
  return out;
}

std::string verified_text(const SweepOutcome& run) {
  if (!run.built) return "-";
  if (run.verified) return "passed";
  std::string out = "FAILED:";
  for (size_t i = 0; i < run.failed_checks.size(); ++i) {
    out += (i == 0 ? " " : ", ") + run.failed_checks[i];
  }
  return out;
}

// The counts overlap and do not add up to runs: a run that fell back to node 0 can also be
// verified.
struct Summary {
  size_t runs = 0, verified = 0, fallbacks = 0, halted = 0, all_nodes = 0;
};

Summary summarize(const SweepResult& sweep) {
  Summary s;
  s.runs = sweep.runs.size();
  for (const auto& r : sweep.runs) {
    s.verified += r.built && r.verified ? 1 : 0;
    s.fallbacks += fell_back(r) ? 1 : 0;
    s.halted += r.built && r.outcome == sim::Outcome::Halted ? 1 : 0;
    // A run kept the fabric whole when it completed with every processor of the board a node of
    // it. Measured against the board, not the reference run: a reference run that fell back to
    // node 0 alone would make every other fallback count as whole.
    s.all_nodes +=
        r.built && r.outcome == sim::Outcome::Completed && r.nodes == sweep.processors ? 1 : 0;
  }
  return s;
}

// "kept all 4 nodes", "kept its 1 node".
std::string kept_nodes_text(int nodes) {
  return nodes == 1 ? "kept its 1 node" : strf("kept all %d nodes", nodes);
}

ojson ends_json(const sim::CoherentLink& link) {
  ojson ends = ojson::array();
  for (const auto& [position, l] : link.ends) ends.push_back(ojson::array({position, l}));
  return ends;
}

// The same form serves the list of all links and each run's failed links, so a reader can match
// the two by index.
ojson link_json(const SweepResult& sweep, int index) {
  return ojson{{"index", index}, {"ends", ends_json(sweep.links[static_cast<size_t>(index)])}};
}

// The keys depend on the match: graph and shape appear only with one, note only without. A matched
// graph with no shape text gives a null shape.
ojson topology_json(const SweepOutcome& run) {
  const TopologyView& t = run.topology;
  ojson out{{"list", t.builtin_list ? "built-in" : "platform"},
            {"matched", t.matched},
            {"fallback", fell_back(run)}};
  if (t.matched) {
    out["graph"] = t.graph;
    out["shape"] = t.shape.empty() ? ojson(nullptr) : ojson(t.shape);
  } else {
    out["note"] = t.note;
  }
  return out;
}

ojson run_json(const SweepResult& sweep, size_t index) {
  const SweepOutcome& run = sweep.runs[index];
  ojson failed = ojson::array();
  for (int l : run.failed) failed.push_back(link_json(sweep, l));
  ojson out{{"run", index}, {"failed_links", failed}, {"outcome", run_outcome_name(run)}};
  // A run that was not built ends here with its error, so readers must not expect the later keys
  // in every run.
  if (!run.built) {
    out["error"] = run.build_error;
    return out;
  }
  // A default-constructed ojson is null, so the key is present in every built run and holds an
  // address only after a halt.
  out["halt_address"] =
      run.outcome == sim::Outcome::Halted ? ojson(strf("0x%08X", run.halt_address)) : ojson();
  out["nodes"] = run.nodes;
  out["nodes_discovered"] = run.nodes_discovered;
  out["topology"] = topology_json(run);
  ojson events = ojson::array();
  for (uint32_t code : run.notable_events) events.push_back(event_name(code));
  // The first event again, or null when there is none, the same one the text table names.
  out["event"] = events.empty() ? ojson(nullptr) : events.front();
  out["events"] = events;
  out["chains_reached"] = run.chains_reached;
  out["verified"] = run.verified;
  out["failed_checks"] = run.failed_checks;
  return out;
}

}  // namespace

std::string link_name(const sim::CoherentLink& link) {
  // The format needs an unsigned int for %u, and the braces make that conversion while refusing a
  // narrowing one.
  return strf("%d:%u-%d:%u", link.ends[0].first, unsigned{link.ends[0].second}, link.ends[1].first,
              unsigned{link.ends[1].second});
}

// The answer rests on notable_events alone: the topology cell, the JSON fallback flag and the
// summary count all depend on the sweep keeping this event code in that list.
bool fell_back(const SweepOutcome& run) {
  return std::find(run.notable_events.begin(), run.notable_events.end(),
                   uint32_t{EV_TOPOLOGY_UNMATCHED}) != run.notable_events.end();
}

std::string render_sweep_text(const SweepResult& sweep) {
  std::string out = "Board: " + (sweep.board_name.empty() ? "(unnamed)" : sweep.board_name) + "  " +
                    sweep.board_file + "\n";
  out += strf("Sweep: %s, every set of at most %d failed (%s at both ends): %s\n",
              plural(sweep.links.size(), "coherent link").c_str(), sweep.max_failed,
              SWEEP_LINK_FAULT, plural(sweep.runs.size(), "run").c_str());
  if (sweep.entry == Entry::Checked) {
    out += strf("Every run by %s: the events include what its check found.\n",
                entry_name(sweep.entry));
  }
  out += "Links are named by their ends, position:link-position:link; run 0 is the reference.\n\n";

  constexpr size_t COLUMNS = 8;
  using Row = std::array<std::string, COLUMNS>;
  std::vector<Row> rows;
  // The header is a row like the others, so its titles take part in the width calculation. Its
  // order must match the cells pushed in the loop below.
  rows.push_back(
      {"run", "outcome", "nodes", "topology", "event", "chains", "verified", "failed links"});
  for (size_t i = 0; i < sweep.runs.size(); ++i) {
    const SweepOutcome& r = sweep.runs[i];
    rows.push_back({std::to_string(i), run_outcome_name(r), nodes_text(r), topology_text(r),
                    event_text(r), chains_text(sweep, r), verified_text(r),
                    failed_links_text(sweep, r)});
  }
  // The braces start every width at zero. Widths are counted in bytes, so the columns line up for
  // text with one byte per character.
  std::array<size_t, COLUMNS> width{};
  for (const Row& row : rows) {
    for (size_t c = 0; c < COLUMNS; ++c) width[c] = std::max(width[c], row[c].size());
  }
  // The widths are the maxima over these same rows, so the unsigned subtractions cannot go below
  // zero. Run "3" under the title "run" gets 3 - 1 = 2 spaces in front.
  for (const Row& row : rows) {
    std::string line = " ";
    // The run number is right-aligned, the last column not padded.
    line += std::string(width[0] - row[0].size(), ' ') + row[0];
    for (size_t c = 1; c < COLUMNS; ++c) {
      line += "  " + row[c];
      if (c + 1 < COLUMNS) line += std::string(width[c] - row[c].size(), ' ');
    }
    out += line + "\n";
  }

  const Summary s = summarize(sweep);
  // The failed count is the remainder, so it includes runs that were not built. The strings
  // returned by plural and kept_nodes_text live until the end of this statement, long enough for
  // their c_str pointers.
  out += strf(
      "\nSummary: %s; %zu verified, %zu failed verification; %zu %s; %zu fell back to node 0; "
      "%zu halted\n",
      plural(s.runs, "run").c_str(), s.verified, s.runs - s.verified, s.all_nodes,
      kept_nodes_text(sweep.processors).c_str(), s.fallbacks, s.halted);
  return out;
}

nlohmann::ordered_json render_sweep_json(const SweepResult& sweep) {
  ojson links = ojson::array();
  for (size_t i = 0; i < sweep.links.size(); ++i) {
    links.push_back(link_json(sweep, static_cast<int>(i)));
  }
  ojson runs = ojson::array();
  for (size_t i = 0; i < sweep.runs.size(); ++i) runs.push_back(run_json(sweep, i));
  const Summary s = summarize(sweep);
  ojson out{{"format", "htfabric-sweep"},
            {"version", SWEEP_FORMAT_VERSION},
            {"board", {{"name", sweep.board_name}, {"file", sweep.board_file}}}};
  // The ordered JSON type writes keys in the order they were inserted, so the optional entry key
  // has to be added now to stand between board and link_fault.
  if (sweep.entry == Entry::Checked) out["entry"] = entry_name(sweep.entry);
  ojson rest{{"link_fault", SWEEP_LINK_FAULT},
             {"max_failed", sweep.max_failed},
             {"coherent_links", links},
             {"chains", sweep.chains},
             {"runs", runs},
             {"summary",
              {{"runs", s.runs},
               {"verified", s.verified},
               {"failed_verification", s.runs - s.verified},
               {"all_nodes", s.all_nodes},
               {"fallbacks", s.fallbacks},
               {"halted", s.halted}}}};
  // Appends the remaining keys in their order. The values are moved out, so rest must not be read
  // after this loop.
  for (auto& [key, value] : rest.items()) out[key] = std::move(value);
  return out;
}

}  // namespace htfabric::cli
