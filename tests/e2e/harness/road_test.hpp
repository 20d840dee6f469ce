// A fixture on a player's road: the fake back end and zl-standin, up for each
// test. A test's own fixture seeds the back end in its constructor.
#pragma once

#include <gtest/gtest.h>

#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {

class RoadTest : public ::testing::Test {
 protected:
  RoadTest() : vendor_(vendor_dir_.path()) {}

  FakeBackEnd backend_;
  zl::testing::TempDir vendor_dir_;
  VendorStandin vendor_;
};

}  // namespace zl::e2e
