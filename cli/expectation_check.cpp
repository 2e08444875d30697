/*
 * Compares a finished FabricView with the board's Expectation and collects one text line per
 * difference. The result starts as passed, and the local fail() clears that flag whenever it adds
 * a line, so the two stay in step. Outcome, node count, events and verifier checks are judged in
 * turn without stopping at the first difference, so one run reports them together. The summary is
 * made from the view alone and does not depend on the verdict.
 */
#include "cli/expectation_check.h"

#include <algorithm>
#include <set>

#include "cli/event_catalogue.h"
#include "cli/text_format.h"
#include "core/htfabric.h"

namespace htfabric::cli {
namespace {

bool is_problem(uint32_t severity) {
  return severity == SEV_ERROR || severity == SEV_FAULT;
}

// Counts event records, not distinct codes, so the same error raised twice reads as "2 error or
// fault events".
std::string summary_of(const FabricView& v) {
  std::string s = outcome_name(v.outcome);
  if (v.outcome == sim::Outcome::Halted) s += strf(" on %08Xh", v.halt_address);
  s += strf(", %d node%s", v.node_count, v.node_count == 1 ? "" : "s");
  int problems = 0;
  for (const auto& e : v.events) problems += is_problem(e.severity) ? 1 : 0;
  if (problems > 0) s += strf(", %d error or fault event%s", problems, problems == 1 ? "" : "s");
  int failed = 0;
  for (const auto& c : v.verify.checks) failed += c.passed ? 0 : 1;
  if (failed == 0) {
    s += strf(", all %zu checks passed", v.verify.checks.size());
  } else {
    s += strf(", %d of %zu checks failed", failed, v.verify.checks.size());
  }
  return s;
}

}  // namespace

ExpectationResult check_expectation(const Expectation& expect, const FabricView& v) {
  ExpectationResult r;
  r.summary = summary_of(v);
  auto fail = [&](std::string line) {
    r.passed = false;
    r.failures.push_back(std::move(line));
  };

  // The expected outcome is text, so it is matched against the spelling outcome_name() gives.
  if (expect.outcome != outcome_name(v.outcome)) {
    fail("outcome: expected " + expect.outcome + ", found " +
         (v.outcome == sim::Outcome::Halted ? strf("halted on %08Xh", v.halt_address)
                                            : std::string(outcome_name(v.outcome))));
  }
  // An expectation that gives no node count leaves the count unchecked.
  if (expect.nodes && *expect.nodes != v.node_count) {
    fail(strf("nodes: expected %d in the fabric, found %d", *expect.nodes, v.node_count));
  }

  // Expected events are looked up by code whatever their severity, and one record is enough to
  // satisfy an expectation.
  std::set<uint32_t> raised;
  for (const auto& e : v.events) raised.insert(e.code);
  for (uint32_t code : expect.events) {
    if (!raised.count(code)) fail("event " + event_name(code) + ": expected, never raised");
  }
  std::set<uint32_t> reported;  // one line per unexpected code, for the first record of it
  for (const auto& e : v.events) {
    if (!is_problem(e.severity)) continue;
    if (std::find(expect.events.begin(), expect.events.end(), e.code) != expect.events.end())
      continue;
    // insert() reports false in second when the code was already there, which skips later records
    // of the same code.
    if (!reported.insert(e.code).second) continue;
    fail("event " + event_name(e.code) + " (" + severity_label(e.severity) +
         "): raised, not expected: " + decode_event_record(e.code, e.record));
  }

  for (const auto& c : v.verify.checks) {
    const bool expected_to_fail =
        std::find(expect.failed_checks.begin(), expect.failed_checks.end(), c.name) !=
        expect.failed_checks.end();
    if (c.passed && expected_to_fail) fail("check " + c.name + ": expected to fail, passed");
    if (!c.passed && !expected_to_fail) {
      // A failed check gives one line per message; the generic line below keeps a check without
      // messages from failing silently.
      for (const auto& m : c.messages) fail("check " + c.name + ": " + m);
      if (c.messages.empty()) fail("check " + c.name + ": failed");
    }
  }
  return r;
}

}  // namespace htfabric::cli
