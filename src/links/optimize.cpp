// The link optimization phase: capabilities in, sublinks merged, widths and frequencies chosen
// and adjusted fabric-wide, both ends of every link programmed.
#include "family/family_ops.h"
#include "links/links.h"

namespace htfabric {

void optimize_links(FabricState* state) {
  const FamilyOps* ops = state->ops;
  ops->gather_link_data(state, ops);
  regang_links(state);
  select_link_params(state);
  fix_sublink_frequencies(state);
  // Capping the coherent links can break a sublink pairing that was accepted before.
  if (limit_mixed_frequencies(state)) fix_sublink_frequencies(state);
  ops->apply_link_data(state, ops);
}

}  // namespace htfabric
