/*
 * Holds one temporary folder per suite run, filled at set-up and dropped at tear-down.
 */
#include "support/fixture_tree_suite.hpp"

#include <memory>
#include <stdexcept>

#include "standin/fixture_tree.hpp"
#include "support/temp_dir.hpp"

namespace zl::testing {

namespace {

// The pointer is empty outside a suite run, which is how fixture_tree detects a call at the wrong
// time.
std::unique_ptr<TempDir>& suite_tree() {
  static std::unique_ptr<TempDir> tree;
  return tree;
}

}  // namespace

void StandardFixtureSuite::SetUpTestSuite() {
  suite_tree() = std::make_unique<TempDir>();
  standin::generate_standard_fixtures(suite_tree()->path());
}

void StandardFixtureSuite::TearDownTestSuite() { suite_tree().reset(); }

const std::filesystem::path& StandardFixtureSuite::fixture_tree() {
  if (!suite_tree()) throw std::logic_error("the fixture tree is made only while its suite runs");
  return suite_tree()->path();
}

}  // namespace zl::testing
