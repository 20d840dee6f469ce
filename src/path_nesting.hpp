// Whether one folder lies inside another, compared component by component,
// so "/a/bc" is not inside "/a/b". Both paths should be resolved first.
#pragma once

#include <filesystem>

namespace zl {

// True when `inner` is `outer` or lies below it.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace zl
