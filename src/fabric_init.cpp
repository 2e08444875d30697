// The entry point: bootstrap test, family selection, then the four phases strictly in order. It
// sits above every phase; nothing below it includes it.
#include "chains/chains.h"
#include "check/self_check.h"
#include "coherent/coherent.h"
#include "core/events.h"
#include "fabric_run.h"
#include "hw/bits.h"
#include "hw/bootstrap.h"
#include "links/links.h"
#include "tuning/tuning.h"

namespace htfabric {

namespace {

// The bring-up itself, folded into each caller so that the firmware entry's stack carries no
// frame of its own for it (the entry's frame already holds the run's records). `checked` is a
// constant of each caller: the checked entry reads a processor register that gives all ones once
// more (the reading forms of family/family_ops.h); fabric_init's accesses are the same as if this
// did not exist.
[[gnu::always_inline]] inline void bring_up(const PlatformConfig* config, FabricState* state,
                                            FamilyOps* ops, bool checked) {
  byte_fill(ops, 0, sizeof *ops);
  byte_fill(state, 0, sizeof *state);

  select_family_ops(0, ops);
  state->config = config;
  state->ops = ops;
  state->node_limit = ops->max_nodes;
  state->last_node = 0;
  state->link_count = 0;

  // A node 0 of a family without a template leaves the operations unfilled: report it as an
  // incompatible boot node and touch nothing more.
  if (!family_ops_selected(ops)) {
    raise_event<EV_INCOMPATIBLE_NODE>(state, uint8_t{0}, LINK_ABSENT, state->last_node);
    return;
  }
  if (checked) {
    ops->reread_config = config;
    ops->reread = reread_all_ones;
  }

  ops->check_node_capacity(0, state, ops);

  init_coherent(state);
  init_chains(state);
  optimize_links(state);
  tune_fabric(state);
}

}  // namespace

void run_fabric(const PlatformConfig* config, FabricState* state, FamilyOps* ops) {
  bring_up(config, state, ops, false);
}

void run_fabric_checked(const PlatformConfig* config, FabricState* state, FamilyOps* ops) {
  bring_up(config, state, ops, true);
  // Without a family there is nothing the run meant to program.
  if (family_ops_selected(ops)) check_fabric(state);
}

}  // namespace htfabric

extern "C" void HTFABRIC_CDECL fabric_init(const PlatformConfig* config) {
  using namespace htfabric;
  // No block, no run: not even the bootstrap test's register read.
  if (config == nullptr) return;
  if (!is_bootstrap_processor()) return;

  FamilyOps ops;
  FabricState state;
  bring_up(config, &state, &ops, false);
}

extern "C" void HTFABRIC_CDECL fabric_init_checked(const PlatformConfig* config) {
  using namespace htfabric;
  if (config == nullptr) return;
  if (!is_bootstrap_processor()) return;

  // The check runs after the phases have returned, on the records in this frame: its stack is
  // the bring-up's, not added to it.
  FamilyOps ops;
  FabricState state;
  bring_up(config, &state, &ops, true);
  if (family_ops_selected(&ops)) check_fabric(&state);
}
