// The two family templates, constant data with no constructor. The slots both families fill the
// same way are filled once, in SHARED; each template names only what is particular to its family.
#include "family/operations.h"
#include "hw/node_registers.h"

namespace htfabric {
namespace {

// What both families share: every slot but the eight left empty here, which each template fills
// with its own family's version below.
constexpr FamilyOps SHARED = {
    .max_links = 0,  // per family
    .max_nodes = 8,
    .write_route = write_route,
    .write_node_id = write_node_id,
    .read_default_link = read_default_link,
    .enable_routing = enable_routing,
    .is_coherent_link = is_coherent_link,
    .check_link_failure = check_link_failure,
    .read_token = read_token,
    .write_token = write_token,
    .count_cores = nullptr,  // per family
    .set_fabric_totals = set_fabric_totals,
    .limit_node_count = limit_node_count,
    .write_full_route = write_full_route,
    .is_compatible = is_compatible,
    .is_unsupported_model = nullptr,  // per family
    .check_node_capacity = nullptr,   // per family
    .stop_link = nullptr,             // per family
    .special_link_case = special_link_case,
    .read_southbridge_link = read_southbridge_link,
    .is_noncoherent_link = is_noncoherent_link,
    .set_bus_map = nullptr,  // per family
    .decode_width = decode_width,
    .encode_width = encode_width,
    .freq_cap_mask = nullptr,  // per family
    .gather_link_data = gather_link_data,
    .apply_link_data = apply_link_data,
    .distribute_traffic = nullptr,  // per family
    .tune_buffers = nullptr,        // per family
    .self_request_route = 0,        // per family
    .self_response_route = 0,       // per family
    .self_broadcast_shift = 0,      // per family
    .family_key = 0,                // per family
    .reread_config = nullptr,       // the checked entry's, set at run time
    .reread = nullptr,              // the checked entry's, set at run time
};

constexpr FamilyOps family_10h() {
  FamilyOps o = SHARED;
  o.max_links = 8;  // links 0 to 3 and their second sublinks 4 to 7
  o.count_cores = count_cores_10h;
  o.is_unsupported_model = is_unsupported_model_10h;
  o.check_node_capacity = check_node_capacity_10h;
  o.stop_link = stop_link_10h;
  o.set_bus_map = set_bus_map_10h;
  o.freq_cap_mask = freq_cap_mask_10h;
  o.distribute_traffic = distribute_traffic_10h;
  o.tune_buffers = tune_buffers_10h;
  o.self_request_route = node_reg::ROUTE_REQUEST_10H.place(1);
  o.self_response_route = node_reg::ROUTE_RESPONSE_10H.place(1);
  o.self_broadcast_shift = node_reg::ROUTE_BROADCAST_10H.low;
  o.family_key = FAMILY_KEY_10H;
  return o;
}

constexpr FamilyOps family_0fh() {
  FamilyOps o = SHARED;
  o.max_links = 3;
  o.count_cores = count_cores_0fh;
  o.is_unsupported_model = is_unsupported_model_0fh;
  o.check_node_capacity = check_node_capacity_0fh;
  o.stop_link = stop_link_0fh;
  o.set_bus_map = set_bus_map_0fh;
  o.freq_cap_mask = freq_cap_mask_0fh;
  o.distribute_traffic = distribute_traffic_0fh;
  o.tune_buffers = tune_buffers_0fh;
  o.self_request_route = node_reg::ROUTE_REQUEST_0FH.place(1);
  o.self_response_route = node_reg::ROUTE_RESPONSE_0FH.place(1);
  o.self_broadcast_shift = node_reg::ROUTE_BROADCAST_0FH.low;
  o.family_key = FAMILY_KEY_0FH;
  return o;
}

static_assert(family_10h().self_response_route == 0x200 && family_10h().self_broadcast_shift == 18);
static_assert(family_0fh().self_response_route == 0x100 && family_0fh().self_broadcast_shift == 16);

#ifndef HTFABRIC_SANITIZE
// A slot left empty would be called through a null pointer: every one of the 27 is filled.
constexpr bool every_operation_filled(const FamilyOps& o) {
  return o.write_route && o.write_node_id && o.read_default_link && o.enable_routing &&
         o.is_coherent_link && o.check_link_failure && o.read_token && o.write_token &&
         o.count_cores && o.set_fabric_totals && o.limit_node_count && o.write_full_route &&
         o.is_compatible && o.is_unsupported_model && o.check_node_capacity && o.stop_link &&
         o.special_link_case && o.read_southbridge_link && o.is_noncoherent_link && o.set_bus_map &&
         o.decode_width && o.encode_width && o.freq_cap_mask && o.gather_link_data &&
         o.apply_link_data && o.distribute_traffic && o.tune_buffers;
}
// GCC's null-pointer sanitizer may not assume that a function's address is not null, so a
// sanitizer build cannot evaluate this at compile time; the ordinary build checks it for both.
static_assert(every_operation_filled(family_10h()) && every_operation_filled(family_0fh()));
#endif

}  // namespace

constinit const FamilyOps family_10h_template = family_10h();
constinit const FamilyOps family_0fh_template = family_0fh();

}  // namespace htfabric
