// A test's check that the route verifier passes a machine after a run, each failing check's
// messages reported as test failures of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/machine.h"
#include "sim/route_verifier.h"

// Every route and broadcast delivered over the physical links, the configuration maps equal on
// every node, the UnitID ranges of each chain apart, and both ends of every link in agreement.
inline void expect_verified(const sim::Machine& m) {
  const sim::VerifyReport report = sim::verify_fabric(m);
  for (const sim::CheckResult& check : report.checks) {
    for (const std::string& message : check.messages)
      ADD_FAILURE() << check.name << ": " << message;
  }
  EXPECT_TRUE(report.passed);
}
