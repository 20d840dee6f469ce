// The back-end origin compiled into the embedded bundle: the release table never
// names the loopback fake back end, the stand-in launcher's table always does.
// Built twice: as is (the table zarvo-launcher links) and with
// ZL_STANDIN_FRONT_END and the stand-in table (the one zarvo-launcher-standin links).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"
#include "config/permissions.hpp"
#include "endpoints.hpp"

namespace zl::config {
namespace {

constexpr std::string_view kLoopbackOrigin = "127.0.0.1:8080";

// Keys of the files whose decompressed bytes contain `needle`.
std::vector<std::string> files_naming(const EmbeddedFrontEnd& front_end, std::string_view needle) {
  std::vector<std::string> found;
  for (const EmbeddedFile& file : front_end.files) {
    auto bytes = decompress_embedded_file(file);
    EXPECT_TRUE(bytes.ok()) << file.path;
    if (bytes.ok() && bytes->find(needle) != std::string::npos) found.emplace_back(file.path);
  }
  return found;
}

#ifndef ZL_STANDIN_FRONT_END

TEST(EmbeddedOriginTest, ReleaseBundleNamesNoLoopbackBackEnd) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  ASSERT_FALSE(front_end.files.empty());
  EXPECT_EQ(files_naming(front_end, kLoopbackOrigin), std::vector<std::string>{})
      << "embedded from " << front_end.source_dir;
  EXPECT_EQ(front_end.source_dir.find("dist-standin"), std::string_view::npos) << front_end.source_dir;
}

// One build setting names the back end for the page and for the native side:
// the bundle asks the origin that the native default and the HTTP scope allow.
TEST(EmbeddedOriginTest, ThePageAndTheNativeSideNameOneBackEnd) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  if (!front_end.from_front_end_build) {
    GTEST_SKIP() << "the front end was not built (frontend/node_modules missing): the fallback page is embedded";
  }
  const std::string origin = Endpoints{}.backend;
  EXPECT_EQ(origin, std::string(kBuiltBackendOrigin));
  EXPECT_FALSE(files_naming(front_end, origin).empty()) << origin << " is not what the page asks";
  const auto scope = main_window_authority(origin).http_scope;
  EXPECT_NE(std::find(scope.begin(), scope.end(), origin + "/*"), scope.end());
}

#else

TEST(EmbeddedOriginTest, StandinBundleTalksToTheLoopbackBackEnd) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  if (!front_end.from_front_end_build) {
    GTEST_SKIP() << "the front end was not built (frontend/node_modules missing): the fallback page is embedded";
  }
  EXPECT_NE(front_end.source_dir.find("dist-standin"), std::string_view::npos) << front_end.source_dir;
  EXPECT_FALSE(files_naming(front_end, std::string("http://") + std::string(kLoopbackOrigin)).empty());
  EXPECT_EQ(files_naming(front_end, "https://launcher.zarvo.ru"), std::vector<std::string>{});
}

#endif

}  // namespace
}  // namespace zl::config
