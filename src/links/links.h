// Link optimization: regang, width and frequency selection, and the phase driver.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

void optimize_links(FabricState* state);
void regang_links(FabricState* state);
void select_link_params(FabricState* state);
void fix_sublink_frequencies(FabricState* state);
uint8_t limit_mixed_frequencies(FabricState* state);

}  // namespace htfabric
