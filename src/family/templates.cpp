// The two complete family templates, constant data with no constructor.
#include "family/operations.h"

namespace htfabric {

constinit const FamilyOps family_10h_template = {
    8,  // max_links: links 0 to 3 and their second sublinks 4 to 7
    8,  // max_nodes
    write_route,
    write_node_id,
    read_default_link,
    enable_routing,
    is_coherent_link,
    check_link_failure,
    read_token,
    write_token,
    count_cores_10h,
    set_fabric_totals,
    limit_node_count,
    write_full_route,
    is_compatible,
    is_unsupported_model_10h,
    check_node_capacity_10h,
    stop_link_10h,
    special_link_case,
    read_southbridge_link,
    is_noncoherent_link,
    set_bus_map_10h,
    decode_width,
    encode_width,
    freq_cap_mask_10h,
    gather_link_data,
    apply_link_data,
    distribute_traffic_10h,
    tune_buffers_10h,
    1,      // self_request_route: bits 8:0
    0x200,  // self_response_route: bits 17:9
    18,     // self_broadcast_shift: bits 26:18
    FAMILY_KEY_10H,
};

constinit const FamilyOps family_0fh_template = {
    3,  // max_links
    8,  // max_nodes
    write_route,
    write_node_id,
    read_default_link,
    enable_routing,
    is_coherent_link,
    check_link_failure,
    read_token,
    write_token,
    count_cores_0fh,
    set_fabric_totals,
    limit_node_count,
    write_full_route,
    is_compatible,
    is_unsupported_model_0fh,
    check_node_capacity_0fh,
    stop_link_0fh,
    special_link_case,
    read_southbridge_link,
    is_noncoherent_link,
    set_bus_map_0fh,
    decode_width,
    encode_width,
    freq_cap_mask_0fh,
    gather_link_data,
    apply_link_data,
    distribute_traffic_0fh,
    tune_buffers_0fh,
    1,      // self_request_route: bits 3:0
    0x100,  // self_response_route: bits 11:8
    16,     // self_broadcast_shift: bits 19:16
    FAMILY_KEY_0FH,
};

}  // namespace htfabric
