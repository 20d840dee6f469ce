/*
 * Checks that lies_within goes by whole path components: a path lies within itself, a trailing
 * slash on the outer path changes nothing, and /a/bc is not inside /a/b.
 */
#include "path_nesting.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(PathNestingTest, ComparesWholeComponents) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},    {"/x/b", "/a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lies_within(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
}

}  // namespace
}  // namespace zl
