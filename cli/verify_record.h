// The record `htfabric verify --format json` writes for each board: one JSON object on a line of
// its own (JSON Lines), so that a CI system can read every board's result as it comes, with each
// verifier check and what the board expected of it (docs/report-format.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/expectation_check.h"
#include "cli/fabric_view.h"

namespace htfabric::cli {

constexpr int VERIFY_RECORD_VERSION = 1;

// A board that ran: `result` is its judgement against the board's expectation; `stop_failure`,
// when not empty, is why the run does not count (the object engine stopped it).
nlohmann::ordered_json verify_run_record(const std::string& path, const BoardFile& board,
                                         const FabricView& view, const ExpectationResult& result,
                                         const std::string& stop_failure);

// A board that could not be run: not a valid board file (with its diagnostics), or one the
// simulator cannot build.
nlohmann::ordered_json verify_error_record(const std::string& path, const std::string& error,
                                           const std::vector<Diagnostic>& diagnostics);

}  // namespace htfabric::cli
