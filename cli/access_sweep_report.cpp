// The access-fault sweep's forms: the outcome classes by kind of access, then every silent run by
// access index, register and kind (text), and the same as a versioned JSON object.
#include <array>

#include "cli/event_catalogue.h"
#include "cli/sweep_report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

// Row order of both forms. Each class has to be listed once: a forgotten one would still compile,
// its place filled with a second Sound, the enumerator of value 0.
constexpr std::array<FaultClass, FAULT_CLASS_COUNT> CLASSES = {
    FaultClass::Sound, FaultClass::SoundAnnounced, FaultClass::UnsoundAnnounced,
    FaultClass::UnsoundSilent};

struct ClassCount {
  size_t reads = 0;
  size_t writes = 0;
};

// by_class is indexed by the value of FaultClass, so the enumerators must run from 0 to
// FAULT_CLASS_COUNT - 1. halted cuts across the classes and is no fifth one.
struct Tally {
  std::array<ClassCount, FAULT_CLASS_COUNT> by_class{};
  size_t reads = 0, writes = 0, halted = 0;
};

bool is_read(const CleanAccess& a) {
  return a.kind == sim::AccessFault::Kind::ReadAllOnes;
}

// reads and writes are counted from the clean run's accesses, by_class from the faulted runs. As
// the sweep makes one run per access, the two agree: with 3 reads and 2 writes the four classes
// together hold 5 runs.
Tally tally(const AccessFaultSweepResult& sweep) {
  Tally t;
  // Both arms are lvalues of one type, so the increment lands in the chosen counter itself.
  for (const CleanAccess& a : sweep.clean.accesses) (is_read(a) ? t.reads : t.writes) += 1;
  for (const FaultedRun& r : sweep.runs) {
    ClassCount& c = t.by_class[static_cast<size_t>(r.outcome)];
    (is_read(r.faulted) ? c.reads : c.writes) += 1;
    t.halted += r.halted ? 1 : 0;
  }
  return t;
}

std::string joined(const std::vector<std::string>& items, const char* none) {
  if (items.empty()) return none;
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The record is dropped here, so events that differ only in it show up as the same name repeated.
std::vector<std::string> event_names(const std::vector<EventKey>& events) {
  std::vector<std::string> out;
  for (const EventKey& e : events) out.push_back(event_name(e.code));
  return out;
}

// built is tested first because a run that never started still carries the default outcome,
// Completed, and would be shown as such.
const char* clean_outcome_name(const CleanRun& clean) {
  return clean.built ? outcome_name(clean.outcome) : "not-built";
}

std::string clean_text(const CleanRun& clean) {
  std::string out = strf("Clean run: %s; ", clean_outcome_name(clean));
  out += clean.verified ? "verified" : "FAILED verification: " + joined(clean.failed_checks, "");
  out += "; events above information: " + joined(event_names(clean.events), "none") + "\n";
  return out;
}

}  // namespace

// Lays out its tables in two passes: the cells are made as strings first, headings included, so
// that the widest cell of each column is known before a line is written.
std::string render_access_fault_sweep_text(const AccessFaultSweepResult& sweep) {
  const Tally t = tally(sweep);
  std::string out = "Board: " + (sweep.board_name.empty() ? "(unnamed)" : sweep.board_name) + "  " +
                    sweep.board_file + "\n";
  out += strf(
      "Sweep: every configuration access of the clean run faulted in turn: %zu runs (%zu reads, "
      "%zu writes)\n",
      sweep.runs.size(), t.reads, t.writes);
  out +=
      strf("A faulted read reads FFFFFFFFh, a faulted write has no effect; every run calls %s.\n",
           entry_name(sweep.entry));
  out += clean_text(sweep.clean);
  out +=
      "A run is sound when the route verifier passes, announced when it raised a warning, error "
      "or fault\nthat the clean run did not raise (or halted).\n\n";

  constexpr size_t COLUMNS = 4;
  using Row = std::array<std::string, COLUMNS>;
  std::vector<Row> rows;
  rows.push_back({"outcome", "reads", "writes", "runs"});
  for (FaultClass c : CLASSES) {
    const ClassCount& n = t.by_class[static_cast<size_t>(c)];
    rows.push_back({fault_class_text(c), std::to_string(n.reads), std::to_string(n.writes),
                    std::to_string(n.reads + n.writes)});
  }
  // The last cell is the number of runs, not the sum of the two beside it; they agree as long as
  // each access has its run.
  rows.push_back({"all", std::to_string(t.reads), std::to_string(t.writes),
                  std::to_string(sweep.runs.size())});
  std::array<size_t, COLUMNS> width{};
  for (const Row& row : rows) {
    for (size_t c = 0; c < COLUMNS; ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const Row& row : rows) {
    // The class left-aligned, the counts right-aligned.
    std::string line = " " + row[0] + std::string(width[0] - row[0].size(), ' ');
    for (size_t c = 1; c < COLUMNS; ++c) {
      // In a column 6 wide, a count of 42 gets four blanks of padding after the two that part the
      // columns.
      line += "  " + std::string(width[c] - row[c].size(), ' ') + row[c];
    }
    out += line + "\n";
  }

  // Counted ahead of the rows because the heading needs the number and the whole section is left
  // out at zero.
  const size_t silent = t.by_class[static_cast<size_t>(FaultClass::UnsoundSilent)].reads +
                        t.by_class[static_cast<size_t>(FaultClass::UnsoundSilent)].writes;
  if (silent > 0) {
    out += strf("\nSilent runs (%zu): the fabric is unsound and no new event says so\n", silent);
    constexpr size_t SILENT_COLUMNS = 4;
    using SilentRow = std::array<std::string, SILENT_COLUMNS>;
    std::vector<SilentRow> silent_rows;
    silent_rows.push_back({"access", "kind", "register", "failed checks"});
    // The sweep stores run i at index i, so the rows come out in order of access without a sort.
    for (const FaultedRun& r : sweep.runs) {
      if (r.outcome != FaultClass::UnsoundSilent) continue;
      silent_rows.push_back({std::to_string(r.access), access_fault_name(r.faulted.kind),
                             config_address_text(r.faulted.address), joined(r.failed_checks, "-")});
    }
    std::array<size_t, SILENT_COLUMNS> w{};
    for (const SilentRow& row : silent_rows) {
      for (size_t c = 0; c < SILENT_COLUMNS; ++c) w[c] = std::max(w[c], row[c].size());
    }
    for (const SilentRow& row : silent_rows) {
      // The access index right-aligned, the last column not padded.
      std::string line = " " + std::string(w[0] - row[0].size(), ' ') + row[0];
      for (size_t c = 1; c < SILENT_COLUMNS; ++c) {
        line += "  " + row[c];
        if (c + 1 < SILENT_COLUMNS) line += std::string(w[c] - row[c].size(), ' ');
      }
      out += line + "\n";
    }
  }

  auto count = [&](FaultClass c) {
    const ClassCount& n = t.by_class[static_cast<size_t>(c)];
    return n.reads + n.writes;
  };
  out += strf(
      "\nSummary: %zu runs; %zu sound, %zu sound with a fallback announced, %zu unsound with an "
      "event, %zu unsound and silent; %zu halted\n",
      sweep.runs.size(), count(FaultClass::Sound), count(FaultClass::SoundAnnounced),
      count(FaultClass::UnsoundAnnounced), count(FaultClass::UnsoundSilent), t.halted);
  return out;
}

// Takes its counts from the same tally as the text. Unlike the text it has the silent list even
// when no run was silent, as an empty array, so a reader need not test for the key.
nlohmann::ordered_json render_access_fault_sweep_json(const AccessFaultSweepResult& sweep) {
  const Tally t = tally(sweep);
  const CleanRun& clean = sweep.clean;
  ojson classes = ojson::array();
  for (FaultClass c : CLASSES) {
    const ClassCount& n = t.by_class[static_cast<size_t>(c)];
    classes.push_back(ojson{{"class", fault_class_key(c)},
                            {"reads", n.reads},
                            {"writes", n.writes},
                            {"runs", n.reads + n.writes}});
  }
  ojson silent = ojson::array();
  for (const FaultedRun& r : sweep.runs) {
    if (r.outcome != FaultClass::UnsoundSilent) continue;
    // address is the raw value as eight hex digits, register the readable form that the text table
    // shows too.
    silent.push_back(ojson{{"access", r.access},
                           {"kind", access_fault_name(r.faulted.kind)},
                           {"address", strf("0x%08X", r.faulted.address)},
                           {"register", config_address_text(r.faulted.address)},
                           {"failed_checks", r.failed_checks}});
  }
  ojson summary{{"runs", sweep.runs.size()}};
  for (FaultClass c : CLASSES) {
    const ClassCount& n = t.by_class[static_cast<size_t>(c)];
    // An ordered object appends a new key at its end, so the summary reads runs, the four classes
    // in the order of CLASSES, then halted.
    summary[fault_class_key(c)] = n.reads + n.writes;
  }
  summary["halted"] = t.halted;
  // A braced list whose items are all pairs starting with a string becomes a JSON object, and the
  // ordered type keeps the pairs in the order written here.
  return ojson{{"format", "htfabric-access-fault-sweep"},
               {"version", ACCESS_FAULT_SWEEP_FORMAT_VERSION},
               {"board", {{"name", sweep.board_name}, {"file", sweep.board_file}}},
               {"entry", entry_name(sweep.entry)},
               {"faults",
                {{"read", access_fault_name(sim::AccessFault::Kind::ReadAllOnes)},
                 {"write", access_fault_name(sim::AccessFault::Kind::DropWrite)}}},
               {"clean_run",
                {{"outcome", clean_outcome_name(clean)},
                 {"verified", clean.verified},
                 {"failed_checks", clean.failed_checks},
                 {"events", event_names(clean.events)},
                 {"accesses", clean.accesses.size()},
                 {"reads", t.reads},
                 {"writes", t.writes}}},
               {"classes", classes},
               {"silent", silent},
               {"summary", summary}};
}

}  // namespace htfabric::cli
