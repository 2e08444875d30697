// Whether a node reached over a link may join the fabric: the same family key as node 0, and a
// model its family supports.
#include "node_ops/shared_operations.h"

namespace htfabric {

uint8_t is_compatible(uint8_t node, const FamilyOps* ops) {
  if (read_family_key(node) != ops->family_key) return 0;
  if (ops->is_unsupported_model(node, ops)) return 0;
  return 1;
}

}  // namespace htfabric
