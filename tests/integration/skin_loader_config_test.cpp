// The skin loader's configuration pointed at the back end the page chose:
// which option counts, what the new root looks like, and which files are
// left alone.
#include <gtest/gtest.h>

#include "core/launch/game_launch.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefault = "https://launcher.zarvo.ru";
// Both entries hold the same root, so a replacement that stopped after the first match would leave
// the second behind and fail the comparison.
constexpr const char* kBuiltin = R"({"loadlist":[{"root":"https://launcher.zarvo.ru/api/skin/csl/"},)"
                                 R"({"root":"https://launcher.zarvo.ru/api/skin/csl/"}]})";

// Repeats the layout of kBuiltin with another root, because the file's text is compared byte for
// byte. The root is spliced in as it stands, so a caller passes it already escaped for JSON.
std::string with_root(const std::string& root) {
  return R"({"loadlist":[{"root":")" + root + R"("},{"root":")" + root + R"("}]})";
}

TEST(SkinLoaderConfigTest, TheFirstBackendOptionMovesEveryBuiltInRoot) {
  struct Case {
    std::vector<std::string> extra;
    std::string content;
    std::string expected;
  };
  // The last byte of this root is not valid UTF-8, and such a file has to come back unchanged.
  const std::string not_utf8 = "{\"root\":\"https://launcher.zarvo.ru/api/skin/csl/\xff\"}";
  // Trailing slashes go before the path is joined: a base ending in :8080/// gives a root with
  // :8080/api/skin/csl/. An empty value still counts and leaves only the path, while a leading
  // space keeps an option from matching.
  const std::vector<Case> cases = {
      {{"-Xss1M", "-Dzarvo.backend=http://127.0.0.1:8080///", "-Dzarvo.backend=https://other"},
       kBuiltin,
       with_root("http://127.0.0.1:8080/api/skin/csl/")},
      {{"-Dzarvo.backend="}, kBuiltin, with_root("/api/skin/csl/")},
      {{"-Dzarvo.backend=https://launcher.zarvo.ru/"}, kBuiltin, kBuiltin},
      {{" -Dzarvo.backend=http://127.0.0.1:9"}, kBuiltin, kBuiltin},
      {{}, kBuiltin, kBuiltin},
      {{"-Dzarvo.backend=http://127.0.0.1:9"}, R"({"root":"https://elsewhere/api/skin/csl/"})",
       R"({"root":"https://elsewhere/api/skin/csl/"})"},
      {{"-Dzarvo.backend=http://127.0.0.1:9"}, not_utf8, not_utf8},
      // A base that would break the file is written as JSON text.
      {{R"(-Dzarvo.backend=http://x/"q\)"}, kBuiltin, with_root(R"(http://x/\"q\\/api/skin/csl/)")},
  };
  for (const Case& c : cases) {
    testing::TempDir client;
    const fs::path file = client / "CustomSkinLoader/CustomSkinLoader.json";
    testing::write_file(file, c.content);
    point_skin_loader_at_backend(client.path(), c.extra, kDefault);
    EXPECT_EQ(testing::read_file(file), c.expected) << (c.extra.empty() ? "-" : c.extra[0]);
  }

  testing::TempDir empty;
  // With no configuration file there is nothing to move, and the call must not create the folder
  // either.
  point_skin_loader_at_backend(empty.path(), {"-Dzarvo.backend=http://127.0.0.1:9"}, kDefault);
  EXPECT_FALSE(fs::exists(empty / "CustomSkinLoader"));
}

}  // namespace
}  // namespace zl::core
