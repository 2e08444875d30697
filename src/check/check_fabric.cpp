/*
 * Reads the programmed fabric back, raising events for faults.
 */
#include "check/self_check.h"

namespace htfabric {

void check_fabric(const FabricState* state) {
  check_registers(state);
  // Runs even after register mismatches, which stop nothing.
  check_routes(state);
}

}  // namespace htfabric
