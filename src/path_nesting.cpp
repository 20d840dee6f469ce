/*
 * Checks whether the components of one path begin another.
 */
#include "path_nesting.hpp"

namespace zl {

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    // "/a/b/" ends in an empty component, which "/a/b" lacks.
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace zl
