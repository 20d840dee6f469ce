// A fixture on a player's road: the fake back end and zl-standin, up for each
// test. A test's own fixture seeds the back end in its constructor.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// The players the form tests sign in as, as a seed of the back end: an
// administrator, a player with ten coins, a player to befriend, and one who
// has no password yet (the password gate).
inline nlohmann::json form_players() {
  return {{"users",
           {{{"nickname", "ZarvoAdmin"}, {"password", "admin123"}, {"role", "admin"}},
            {{"nickname", "Alex"}, {"password", "alex1234"}},
            {{"nickname", "Notch_fan"}, {"password", "zarvo123"}},
            {{"nickname", "NoPass"}, {"password", nullptr}}}},
          {"coins", {{"Alex", 10}}}};
}

}  // namespace zl::e2e
