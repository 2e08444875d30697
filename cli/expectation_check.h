// Judging a run against what its board file expects (the board's "expect" key): the outcome, the
// events that must be raised, the fabric's node count, and which route verifier checks fail. A
// board without the key is expected to complete, raise no error or fault event, and pass every
// check. With the key, every error or fault event raised must be one the key names, every event
// it names must be raised, and exactly the checks it names must fail.
#pragma once

#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/fabric_view.h"

namespace htfabric::cli {

struct ExpectationResult {
  bool passed = true;
  std::string summary;                // one line: what the run did
  std::vector<std::string> failures;  // one line per way the run differs from the expectation
};

ExpectationResult check_expectation(const Expectation& expect, const FabricView& view);

}  // namespace htfabric::cli
