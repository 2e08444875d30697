// Placeholder until link optimization lands.
#include "links/links.h"

namespace htfabric {
void optimize_links(FabricState*) {}
}  // namespace htfabric
