// A test suite whose tests serve the standard generated fixture tree. The tree
// is generated once for the whole suite (the Forge installer is compiled once)
// and removed after its last test.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace zl::testing {

class StandardFixtureSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  static const std::filesystem::path& fixture_tree();
};

}  // namespace zl::testing
