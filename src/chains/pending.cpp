// Placeholder until the chain phase lands.
#include "chains/chains.h"

namespace htfabric {
void init_chains(FabricState*) {}
}  // namespace htfabric
