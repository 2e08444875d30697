// The whole bring-up on working records the caller provides. fabric_init runs it on records in
// its own frame; a test harness runs it on records it can inspect afterwards.
#pragma once

#include "core/fabric_state.h"
#include "family/family_ops.h"

namespace htfabric {

// Everything fabric_init does after the bootstrap test: family selection, then the four phases
// strictly in order. Both records are cleared first; afterwards they hold what the run left.
void run_fabric(const PlatformConfig* config, FabricState* state, FamilyOps* ops);
// What fabric_init_checked does after the bootstrap test: run_fabric, then the final check.
void run_fabric_checked(const PlatformConfig* config, FabricState* state, FamilyOps* ops);

}  // namespace htfabric
