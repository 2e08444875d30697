/*
 * Sorts a link into one state from what a run left at its two ends, with the ends at fault and a
 * sentence giving the reason, and then words that state for the reports. `link_status` tries the
 * causes in a fixed order and returns at the first that fits, so the order of its tests decides
 * what a link with several troubles is called. Small predicates choose the state and the ends,
 * while `end_trouble` separately lists everything wrong at an end. The functions share no state:
 * each result depends on the arguments alone.
 */
#include "cli/link_state.h"

#include <algorithm>

#include "cli/text_format.h"
#include "hw/link_block_registers.h"

namespace htfabric::cli {
namespace {

namespace lb = htfabric::link_block;

int ready_type(bool coherent) {
  return static_cast<int>(coherent ? lb::LINK_TYPE_COHERENT : lb::LINK_TYPE_NONCOHERENT);
}

// The link type register says the link did not come up as the kind of link it is wired as.
bool not_ready(const LinkEndView& e, bool coherent) {
  // Device ends are never judged here, and neither is an end that was not examined, so its link
  // type cannot count against the link.
  return !e.device && e.facts.examined && e.facts.link_type != ready_type(coherent);
}

// A failure that makes the end unusable: its failure flag stays set, or it is turned off.
bool dead(const LinkEndView& e) {
  return !e.device && e.facts.examined && (e.facts.failure_flag || e.facts.stopped);
}

// CRC errors: the module reports them and goes on using the link.
bool crc(const LinkEndView& e) {
  return !e.device && e.facts.examined && e.facts.crc_flags != 0;
}

// Ends with the same trouble share one text, as in "X and Y: CRC errors (flags 1h)"; flags 1h at
// one end and 2h at the other give two parts joined by "; ".
std::string troubles(const LinkView& l, bool at_a, bool at_b) {
  if (at_a && at_b && end_trouble(l.a, l.coherent) == end_trouble(l.b, l.coherent)) {
    return end_text(l.a) + " and " + end_text(l.b) + ": " + end_trouble(l.a, l.coherent);
  }
  std::string out;
  const auto add = [&](const LinkEndView& e) {
    if (!out.empty()) out += "; ";
    out += end_text(e) + ": " + end_trouble(e, l.coherent);
  };
  if (at_a) add(l.a);
  if (at_b) add(l.b);
  return out;
}

}  // namespace

// Gathers all the troubles of an end, not just the one that decided the state, so a link classed
// as not connected may also have its failure flag mentioned.
std::string end_trouble(const LinkEndView& e, bool coherent) {
  if (e.device) return "";
  const EndFacts& f = e.facts;
  std::string out;
  const auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
  if (f.examined && f.link_type != ready_type(coherent)) {
    add(strf("link type %02Xh, not a %s link ready for use", f.link_type,
             coherent ? "coherent" : "non-coherent"));
  }
  if (f.failure_flag) {
    add(f.failure_reported ? "failure flag stuck, set again when written back (EV_LINK_FAILURE)"
                           : "failure flag stuck, set again when written back");
  }
  if (f.crc_flags != 0) {
    add(strf(
        f.crc_reported ? "CRC errors (flags %Xh, EV_LINK_CRC_ERROR)" : "CRC errors (flags %Xh)",
        f.crc_flags));
  }
  if (f.stopped) add("turned off (end of chain, transmitter off)");
  if (f.skipped) add("skip_link answered true");
  // Reached with `out` empty, so the failure flag is clear by now and the report of it is all that
  // is left to tell.
  if (out.empty() && f.failure_reported) add("a failure flag, cleared when written back");
  return out;
}

LinkStatus link_status(const LinkView& l, const LinkContext& context) {
  LinkStatus s;
  s.in_use = l.a.facts.programmed && l.b.facts.programmed;
  const auto mark = [&](LinkState state, bool at_a, bool at_b) {
    s.state = state;
    s.at_a = at_a;
    s.at_b = at_b;
  };

  // Comes before any look at the ends, so that a run that returned at once yields no verdict drawn
  // from their registers.
  if (context.not_bootstrap) {
    mark(LinkState::NotReached, false, false);
    s.reason = "the module returned at once: position 0 is not the bootstrap processor";
    return s;
  }
  // Tested ahead of the failure flag: an end with both a wrong link type and a stuck flag makes
  // the link not connected, not failed.
  if (not_ready(l.a, l.coherent) || not_ready(l.b, l.coherent)) {
    mark(LinkState::NotConnected, not_ready(l.a, l.coherent), not_ready(l.b, l.coherent));
    s.reason = "the link did not come up: " + troubles(l, s.at_a, s.at_b);
    return s;
  }
  // Looks just at the ends passed in, and the gravest kind wins: with A turned off and B stuck,
  // the failure is Stuck at both ends.
  const auto failed = [&](bool at_a, bool at_b) {
    mark(LinkState::Failed, at_a, at_b);
    const auto any = [&](auto test) {
      return (at_a && test(l.a.facts)) || (at_b && test(l.b.facts));
    };
    s.failure = any([](const EndFacts& f) { return f.failure_flag; }) ? LinkFailure::Stuck
                : any([](const EndFacts& f) { return f.stopped; })    ? LinkFailure::Off
                                                                      : LinkFailure::Crc;
    s.reason = troubles(l, s.at_a, s.at_b);
    if (s.in_use) {
      s.reason += "; the fabric still uses the link";
    } else if (at_a != at_b) {
      s.reason += "; the other end works, but the link is used at neither end";
    } else {
      s.reason += "; the link is not used";
    }
    return s;
  };
  // Precedes the skip test, so a skipped link with a dead end is failed. CRC errors are tested
  // after it, because the link stays usable with them.
  if (dead(l.a) || dead(l.b)) return failed(dead(l.a), dead(l.b));
  const bool skip_a = !l.a.device && l.a.facts.skipped;
  const bool skip_b = !l.b.device && l.b.facts.skipped;
  // A skipped link that both ends have programmed falls through, and can still end as failed for
  // CRC errors or as working.
  if ((skip_a || skip_b) && !s.in_use) {
    mark(LinkState::Skipped, skip_a, skip_b);
    s.reason =
        "passed over: the platform's skip_link answered true for " +
        (skip_a && skip_b ? end_text(l.a) + " and " + end_text(l.b) : end_text(skip_a ? l.a : l.b));
    // The state stays skipped; the CRC errors are added to the reason alone.
    if (crc(l.a) || crc(l.b)) s.reason += "; " + troubles(l, crc(l.a), crc(l.b));
    return s;
  }
  if (crc(l.a) || crc(l.b)) return failed(crc(l.a), crc(l.b));

  // A negative node marks a processor outside the fabric. When both ends are outside, A is the one
  // named.
  const LinkEndView* outside = nullptr;
  if (!l.a.device && l.a.node < 0) outside = &l.a;
  if (!outside && !l.b.device && l.b.node < 0) outside = &l.b;
  if (outside != nullptr) {
    mark(LinkState::NotReached, false, false);
    s.reason = strf("position %d is not part of the fabric", outside->position);
    if (context.fell_back && outside->held_node >= 0) {
      s.reason +=
          strf(" (discovery numbered it node %d, then the fabric fell back to node 0 alone)",
               outside->held_node);
    }
    return s;
  }
  if (l.b.device && !l.b.facts.examined) {
    mark(LinkState::NotReached, false, false);
    const bool unmapped = std::find(context.unmapped_chains.begin(), context.unmapped_chains.end(),
                                    l.b.chain) != context.unmapped_chains.end();
    // The missing bus range is given as the reason where A is a processor; between two devices of
    // the same chain the second wording is used.
    s.reason = !l.a.device && unmapped ? "the chain got no bus range (no configuration map entry "
                                         "leads to it), so the module never walked it"
                                       : "the chain walk ended before this device";
    return s;
  }

  // A working link can carry a reason too, so a reason that is not empty does not by itself mean
  // trouble.
  mark(LinkState::Working, false, false);
  if (skip_a || skip_b) {
    s.reason = "skip_link answered true for " + end_text(skip_a ? l.a : l.b) +
               ", but the link was recorded from its other end";
  } else if (l.a.facts.failure_reported || l.b.facts.failure_reported) {
    s.reason = "a failure flag at " + end_text(l.a.facts.failure_reported ? l.a : l.b) +
               " cleared when written back (EV_LINK_FAILURE)";
  }
  return s;
}

LinkStatus unconnected_status(const LinkEndView& end) {
  LinkStatus s;
  s.state = LinkState::NotConnected;
  // The single end stands as A, since there is no other end to mark.
  s.at_a = true;
  s.reason = strf("nothing is wired to it (link type %02Xh)", end.facts.link_type);
  return s;
}

const char* link_failure_name(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::None:
      return nullptr;
    case LinkFailure::Stuck:
      return "stuck";
    case LinkFailure::Crc:
      return "crc";
    case LinkFailure::Off:
      return "off";
  }
  // Without a default label, a compiler's switch warning can point out an enumerator that has no
  // case; this return covers such a value at run time.
  return nullptr;
}

std::string failure_suffix(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::Stuck:
      return " (stuck)";
    case LinkFailure::Crc:
      return " (CRC errors)";
    case LinkFailure::Off:
      return " (turned off)";
    case LinkFailure::None:
      break;
  }
  return "";
}

const char* link_state_name(LinkState state) {
  switch (state) {
    case LinkState::Working:
      return "working";
    case LinkState::Failed:
      return "failed";
    case LinkState::Skipped:
      return "skipped";
    case LinkState::NotConnected:
      return "not-connected";
    case LinkState::NotReached:
      return "not-reached";
  }
  return "working";
}

std::string link_state_text(const LinkStatus& s) {
  // The return type is spelled out because the literals would otherwise make it `const char*`, and
  // "failed" + ends() would then add two pointers.
  const auto ends = [&]() -> std::string {
    if (s.at_a && s.at_b) return " at both ends";
    if (s.at_a) return " at A";
    if (s.at_b) return " at B";
    return "";
  };
  switch (s.state) {
    case LinkState::Working:
      return "working";
    case LinkState::Failed:
      // CRC errors at B alone read "failed at B (CRC errors)".
      return "failed" + ends() + failure_suffix(s.failure);
    case LinkState::Skipped:
      return "skipped" + ends();
    // The ends are left out here even though the status has them marked.
    case LinkState::NotConnected:
      return "not connected";
    case LinkState::NotReached:
      return "not reached";
  }
  return "";
}

}  // namespace htfabric::cli
