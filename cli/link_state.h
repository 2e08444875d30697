// Every link's state, in one place for every report form: working, failed (at one end or both:
// a failure flag that stays set, CRC errors, or an end turned off), passed over by the platform's
// skip_link, not connected (the link type register says the link did not come up), or not reached
// (the fabric or the chain walk never got to it). It is read from what the run left: the link
// registers of both ends, the events the module raised, the skip_link answers and the wiring.
#pragma once

#include <string>
#include <vector>

#include "cli/fabric_view.h"

namespace htfabric::cli {

struct LinkContext {
  bool not_bootstrap = false;  // position 0 is not the bootstrap processor: the module returned
  bool fell_back = false;      // the fabric fell back to node 0 alone after discovery
  std::vector<std::string> unmapped_chains;  // chains no configuration map entry leads to
};

LinkStatus link_status(const LinkView& link, const LinkContext& context);
// A listed processor link with nothing wired to it.
LinkStatus unconnected_status(const LinkEndView& end);

// "working", "failed", "skipped", "not-connected", "not-reached": the JSON report's names.
const char* link_state_name(LinkState state);
// "stuck", "crc", "off": the JSON report's names; nullptr for LinkFailure::None.
const char* link_failure_name(LinkFailure failure);
// " (stuck)", " (CRC errors)", " (turned off)"; "" for LinkFailure::None.
std::string failure_suffix(LinkFailure failure);
// "working", "failed at A", "failed at both ends", "skipped at B", "not connected", ...: the text
// report's and the picture's short form.
std::string link_state_text(const LinkStatus& status);
// What is wrong at one end, for a person ("failure flag stuck", "CRC errors 03h"); "" when
// nothing is.
std::string end_trouble(const LinkEndView& end, bool coherent);

}  // namespace htfabric::cli
