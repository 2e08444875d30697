// Checks the fabric a run programmed against the physical wiring of the board: routes, broadcasts,
// configuration maps, chains and links. Each failed check names the nodes, entries or devices.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct CheckResult {
  std::string name;  // "requests", "responses", "broadcasts", "config-maps", "chains", "links"
  bool passed = true;
  std::vector<std::string> messages;  // one per failure
};

struct VerifyReport {
  bool passed = true;
  std::vector<CheckResult> checks;
};

// The fabric is the node count that node 0 holds (F0:60h bits 6:4, plus 1), numbered 0 upward.
// The chains check also fails every chain whose devices a configuration access cannot reach,
// unless an event of the machine's last run announced that chain's loss.
VerifyReport verify_fabric(const Machine& machine);

}  // namespace sim
