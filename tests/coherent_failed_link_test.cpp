// A coherent link whose failure shows at one end only: whichever end discovery comes to first,
// the link is left out at both ends, the fabric is routed around it, and the link is announced.
// Each board is run whole and checked by the route verifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coherent_support.h"
#include "core/htfabric.h"
#include "sim/route_verifier.h"
#include "verified_fabric.h"

namespace {

using namespace htfabric;
using namespace coherent_test;
using sim::Family;

// Positions 0, 1 and 2 joined in a triangle; discovery numbers position p as node p.
sim::Board triangle() {
  return wire_board(Family::F10h, 3, {{0, 0, 1, 1}, {1, 0, 2, 0}, {0, 1, 2, 1}});
}

// A square 0-1-3-2 with the diagonal 1-2: five links; position p becomes node p.
sim::Board square_with_diagonal() {
  return wire_board(Family::F10h, 4,
                    {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 2, 1}, {1, 2, 3, 0}, {2, 2, 3, 1}});
}

struct Ev {
  uint32_t severity, code;
  std::vector<uint8_t> record;
  bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
  os << "severity " << e.severity << " code " << std::hex << e.code << std::dec << " record";
  for (uint8_t b : e.record) os << " " << int{b};
  return os;
}

// The events that report a problem: errors, faults and warnings.
std::vector<Ev> problems(const std::vector<sim::Event>& events) {
  std::vector<Ev> out;
  for (const sim::Event& e : events) {
    if (e.severity <= SEV_WARNING) out.push_back(Ev{e.severity, e.code, e.record});
  }
  return out;
}

Ev link_failure(uint8_t node, uint8_t link) {
  return {SEV_FAULT, EV_LINK_FAILURE, {3, node, link}};
}

Ev crc_error(uint8_t node, uint8_t link, uint8_t flags) {
  return {SEV_FAULT, EV_LINK_CRC_ERROR, {4, node, link, flags}};
}

// Link width (+04h bits 31:24) and frequency (+08h bits 11:8) of a link 0 to 3 as at reset.
void expect_left_at_reset(const sim::Machine& m, int position, uint8_t link) {
  SCOPED_TRACE("position " + std::to_string(position) + " link " + std::to_string(link));
  const uint16_t block = static_cast<uint16_t>(0x80 + 0x20 * link);
  for (uint16_t offset : {uint16_t(block + 4), uint16_t(block + 8)}) {
    EXPECT_EQ(m.reg(position, 0, offset), m.reset_reg(position, 0, offset)) << std::hex << offset;
  }
}

struct OneEndCase {
  const char* name;
  sim::Board (*board)();
  int position;  // the end that shows the failure
  uint8_t link;
  int other_position;  // the healthy end
  uint8_t other_link;
  std::vector<std::string> faults;
  Ev announced;
};

void PrintTo(const OneEndCase& c, std::ostream* os) {
  *os << c.name;
}

class OneEndedFailure : public ::testing::TestWithParam<OneEndCase> {};

// Every node is found and numbered as on the healthy board, and the failed link is taken out of
// the records: the three-node line around it, or the square's other four links.
TEST_P(OneEndedFailure, IsLeftOutAtBothEndsAndAnnounced) {
  const OneEndCase& c = GetParam();
  sim::BoardBuilder b(Family::F10h);
  b.board() = c.board();
  for (const std::string& f : c.faults) b.fault(c.position, c.link, f);
  const sim::Board board = b.build();
  const int processors = static_cast<int>(board.processors.size());

  sim::Machine m(board);
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);
  EXPECT_EQ(problems(r.events), std::vector<Ev>{c.announced});
  std::vector<int> numbers;
  for (int p = 0; p < processors; ++p) numbers.push_back(p);
  EXPECT_EQ(node_numbers(m), numbers);
  expect_verified(m);
  expect_left_at_reset(m, c.position, c.link);
  expect_left_at_reset(m, c.other_position, c.other_link);

  sim::Machine coherent_only(board);
  Phase p;
  ASSERT_EQ(p.run(coherent_only), sim::Outcome::Completed);
  EXPECT_EQ(p.state.last_node, processors - 1);
  const size_t links = board.coherent_links.size();
  ASSERT_EQ(p.state.link_count, links - 1);
  for (int k = 0; k < p.state.link_count; ++k) {
    for (const PortRecord* end : {&p.near_end(k), &p.far_end(k)}) {
      EXPECT_FALSE(end->node == c.position && end->link == c.link) << "pair " << k;
      EXPECT_FALSE(end->node == c.other_position && end->link == c.other_link) << "pair " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OneEndedFailure,
    ::testing::Values(
        // Node 1 passes over its end; node 2 then reaches node 1 over the healthy end. Node 1's
        // routing is on by then, so its default link no longer names the end the probe arrived
        // on: the end node 1 passed over is the one announced.
        OneEndCase{
            "TriangleFailedAtNode1", triangle, 1, 0, 2, 0, {"fail-stuck"}, link_failure(1, 0)},
        // Node 1 follows its healthy end first; node 2's end shows the failure afterwards.
        OneEndCase{
            "TriangleFailedAtNode2", triangle, 2, 0, 1, 0, {"fail-stuck"}, link_failure(2, 0)},
        // The failed end's CRC flags make the announcement a CRC error, whichever end comes first.
        OneEndCase{"TriangleCrcFailedAtNode1",
                   triangle,
                   1,
                   0,
                   2,
                   0,
                   {"crc:2", "fail-stuck"},
                   crc_error(1, 0, 2)},
        OneEndCase{"TriangleCrcFailedAtNode2",
                   triangle,
                   2,
                   0,
                   1,
                   0,
                   {"crc:3", "fail-stuck"},
                   crc_error(2, 0, 3)},
        // The link 1-3 of five: requests from node 0 to node 3 went round between nodes 0 and 1.
        OneEndCase{"FiveLinksFailedAtNode1",
                   square_with_diagonal,
                   1,
                   2,
                   3,
                   0,
                   {"fail-stuck"},
                   link_failure(1, 2)},
        // Node 3 was found over the failed link and is kept through node 2.
        OneEndCase{"FiveLinksFailedAtNode3",
                   square_with_diagonal,
                   3,
                   0,
                   1,
                   2,
                   {"fail-stuck"},
                   link_failure(3, 0)}),
    [](const ::testing::TestParamInfo<OneEndCase>& p) { return std::string(p.param.name); });

struct FallbackCase {
  const char* name;
  std::vector<std::string> faults;  // at position 0 link 0, the end to position 1
  Ev announced;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class OneEndedFailureBeforeFallback : public ::testing::TestWithParam<FallbackCase> {};

// The triangle failed at node 0's end of its link to position 1. Node 0 passes over that end;
// position 1 is found through position 2 as node 2, whose probe over the healthy end (its link 1)
// cannot be answered: node 0 sends it back toward node 2 when the link carries traffic, and
// nothing crosses it when the failed end stops it. Discovery gives up as for an incompatible node
// and falls back to node 0 alone, but announces the failed end first, with its own event.
TEST_P(OneEndedFailureBeforeFallback, AnnouncesTheFailedEnd) {
  const FallbackCase& c = GetParam();
  sim::BoardBuilder b(Family::F10h);
  b.board() = triangle();
  for (const std::string& f : c.faults) b.fault(0, 0, f);
  sim::Machine m(b.build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);
  const std::vector<Ev> expected = {c.announced,
                                    {SEV_ERROR, EV_INCOMPATIBLE_NODE, {4, 2, 1, 2}},
                                    {SEV_ERROR, EV_TOPOLOGY_UNMATCHED, {2, 0}}};
  EXPECT_EQ(problems(r.events), expected);
  expect_verified(m);
}

INSTANTIATE_TEST_SUITE_P(
    Triangle, OneEndedFailureBeforeFallback,
    ::testing::Values(FallbackCase{"FlagStuck", {"fail-stuck"}, link_failure(0, 0)},
                      FallbackCase{"TransmitterOff", {"tx-off"}, link_failure(0, 0)},
                      FallbackCase{"EndOfChain", {"end-of-chain"}, link_failure(0, 0)},
                      FallbackCase{"CrcAndFlagStuck", {"crc:1", "fail-stuck"}, crc_error(0, 0, 1)}),
    [](const ::testing::TestParamInfo<FallbackCase>& p) { return std::string(p.param.name); });

// A link failed at both ends is still passed over from both without an event, and the fabric
// routes around it.
TEST(TwoEndedFailure, StaysSilent) {
  sim::BoardBuilder b(Family::F10h);
  b.board() = triangle();
  b.fault(1, 0, "fail-stuck").fault(2, 0, "fail-stuck");
  sim::Machine m(b.build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);
  EXPECT_EQ(problems(r.events), std::vector<Ev>{});
  EXPECT_EQ(node_numbers(m), (std::vector<int>{0, 1, 2}));
  expect_verified(m);
}

}  // namespace
