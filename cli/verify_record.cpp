/*
 * Builds the JSON object for one board, either from a finished run or from an error that prevented
 * it. Both kinds start with the same head and carry the same keys in the same order, with null or
 * an empty array where a value does not apply; only "entry" is optional. The ordered JSON type
 * keeps keys as inserted, so the order of the assignments is the order in the output.
 */
#include "cli/verify_record.h"

#include <algorithm>

#include "cli/event_catalogue.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

// Takes the name as JSON rather than a string so that a caller can pass null for a board without
// one.
ojson record_head(const std::string& path, const ojson& name, const char* result) {
  return {{"format", "htfabric-verify"},
          {"version", VERIFY_RECORD_VERSION},
          {"file", path},
          {"name", name},
          {"result", result}};
}

ojson checks_json(const FabricView& view, const Expectation& expect) {
  ojson out = ojson::array();
  for (const auto& c : view.verify.checks) {
    const bool expected_to_fail =
        std::find(expect.failed_checks.begin(), expect.failed_checks.end(), c.name) !=
        expect.failed_checks.end();
    // A check is as expected when exactly one of "passed" and "expected to fail" holds: a listed
    // check that passes gives false, just like an unlisted one that fails.
    out.push_back({{"name", c.name},
                   {"passed", c.passed},
                   {"expected_to_fail", expected_to_fail},
                   {"as_expected", c.passed != expected_to_fail},
                   {"messages", c.messages}});
  }
  return out;
}

ojson events_json(const FabricView& view) {
  ojson out = ojson::array();
  for (const auto& e : view.events) {
    out.push_back({{"severity", severity_name(e.severity)},
                   {"code", event_name(e.code)},
                   {"decoded", decode_event_record(e.code, e.record)}});
  }
  return out;
}

}  // namespace

ojson verify_run_record(const std::string& path, const BoardFile& board, const FabricView& view,
                        const ExpectationResult& result, const std::string& stop_failure) {
  // A stop overrides the judgement: even if the expectation was met, the result is "fail", and the
  // stop reason replaces both the summary and the list of failures below.
  const bool passed = result.passed && stop_failure.empty();
  const std::string& name = board.board.name;
  ojson out =
      record_head(path, name.empty() ? ojson(nullptr) : ojson(name), passed ? "pass" : "fail");
  out["engine"] = view.engine.object ? "object" : "host";
  if (view.engine.entry == Entry::Checked) out["entry"] = entry_name(view.engine.entry);
  // Once the engine has recorded a stop, view.outcome is not consulted.
  out["outcome"] = view.engine.stop.empty() ? outcome_name(view.outcome) : "stopped";
  out["nodes"] = view.node_count;
  out["summary"] = stop_failure.empty() ? result.summary : stop_failure;
  out["checks"] = checks_json(view, board.expect);
  out["events"] = events_json(view);
  out["failures"] = stop_failure.empty() ? ojson(result.failures) : ojson::array({stop_failure});
  out["error"] = nullptr;
  out["diagnostics"] = ojson::array();
  return out;
}

ojson verify_error_record(const std::string& path, const std::string& error,
                          const std::vector<Diagnostic>& diagnostics) {
  ojson out = record_head(path, nullptr, "error");
  out["engine"] = nullptr;
  out["outcome"] = nullptr;
  out["nodes"] = nullptr;
  out["summary"] = nullptr;
  out["checks"] = ojson::array();
  out["events"] = ojson::array();
  out["failures"] = ojson::array();
  out["error"] = error;
  ojson list = ojson::array();
  for (const auto& d : diagnostics) {
    list.push_back(
        {{"line", d.line}, {"column", d.column}, {"pointer", d.pointer}, {"message", d.message}});
  }
  out["diagnostics"] = list;
  return out;
}

}  // namespace htfabric::cli
