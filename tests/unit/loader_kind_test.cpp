/*
 * Checks which JSON texts read as a LoaderKind, that a refusal names the accepted words, and that
 * a kind turns back into its lower-case word.
 */
#include "core/install/loader_kind.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/write.hpp"

namespace zl {
namespace {

TEST(LoaderKindTest, ReadsWordsAndSingleKeyObjects) {
  struct Case {
    const char* text;
    std::optional<LoaderKind> kind;
  };
  // Words match by exact case. The object form needs exactly one key, and its value must be null:
  // {"fabric": 1} and an object with two keys are both refused.
  const Case cases[] = {
      {R"("vanilla")", LoaderKind::Vanilla}, {R"("fabric")", LoaderKind::Fabric},
      {R"("forge")", LoaderKind::Forge},     {R"("neoforge")", LoaderKind::NeoForge},
      {R"("quilt")", LoaderKind::Quilt},     {R"({"fabric": null})", LoaderKind::Fabric},
      {R"("Fabric")", std::nullopt},         {R"(1)", std::nullopt},
      {R"({"fabric": 1})", std::nullopt},    {R"({"fabric": null, "quilt": null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = json::read<LoaderKind>(c.text);
    ASSERT_EQ(read.ok(), c.kind.has_value()) << c.text;
    if (c.kind) {
      EXPECT_EQ(*read, *c.kind) << c.text;
    }
  }
  auto bad = json::read<LoaderKind>(R"("Fabric")");
  ASSERT_FALSE(bad.ok());
  // The backticks tell the accepted word `fabric` from the rejected "Fabric".
  EXPECT_NE(bad.error().display().find("`fabric`"), std::string::npos) << bad.error().display();
  EXPECT_EQ(loader_kind_text(LoaderKind::NeoForge), "neoforge");
}

}  // namespace
}  // namespace zl
