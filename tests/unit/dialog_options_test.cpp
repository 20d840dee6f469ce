// What the open dialog is asked for and how it answers, without a window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/dialog_options.hpp"

namespace zl::shell {
namespace {

using nlohmann::json;

// Every case goes in under this one command name, which is why the refusal texts further down all
// cite `plugin:dialog|open`.
PluginArgs args_of(const json& object) { return PluginArgs{"plugin:dialog|open", object}; }

TEST(DialogOptionsTest, ReadsTheScreensOptions) {
  // The skin picker's options, flat as the front end sends them.
  auto skin = read_open_dialog_options(args_of(json::parse(R"({
    "directory": false, "multiple": false, "title": "Выберите PNG со скином",
    "filters": [{"name": "PNG-изображение", "extensions": ["png"]}]})")));
  // A fatal check, because the lines after it reach into the result with `->`, which needs a value
  // to be there. On failure it prints the reason for the refusal.
  ASSERT_TRUE(skin.ok()) << skin.error().display();
  EXPECT_FALSE(skin->directory);
  EXPECT_FALSE(skin->multiple);
  EXPECT_EQ(skin->title, "Выберите PNG со скином");
  ASSERT_EQ(skin->filters.size(), 1u);
  EXPECT_EQ(skin->filters[0].name, "PNG-изображение");
  EXPECT_EQ(skin->filters[0].extensions, std::vector<std::string>{"png"});
  EXPECT_FALSE(skin->default_path);

  // Wrapped in "options", with a start folder; null keys keep their defaults.
  auto folder = read_open_dialog_options(args_of(json::parse(
      R"({"options": {"directory": true, "multiple": null, "title": null, "defaultPath": "/home/p/game"}})")));
  // A null is treated like a missing key: `multiple` stays false and `title` stays empty. That
  // leniency is for null only, as a value of another wrong type, such as 1 for `multiple`, is
  // refused in the next test.
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(folder->multiple);
  EXPECT_FALSE(folder->title);
  EXPECT_EQ(folder->default_path, "/home/p/game");

  // No option is required, so an empty object reads successfully and gives the defaults.
  auto none = read_open_dialog_options(args_of(json::object()));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->directory);
  EXPECT_TRUE(none->filters.empty());

  // Unknown keys are left alone.
  EXPECT_TRUE(read_open_dialog_options(args_of({{"recursive", true}, {"canCreateDirectories", false}})).ok());
}

TEST(DialogOptionsTest, RefusesValuesOfTheWrongType) {
  struct Case {
    const char* payload;
    const char* text;
  };
  // A fault inside a filter is reported under the top-level key `filters`, not under the inner
  // key. A filter without a name is described as a null where a name was expected, so a missing
  // name and a null one read alike.
  const Case cases[] = {
      {R"({"directory": "yes"})",
       "invalid args `directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean"},
      {R"({"multiple": 1})",
       "invalid args `multiple` for command `plugin:dialog|open`: invalid type: integer `1`, expected a boolean"},
      {R"({"title": 5})",
       "invalid args `title` for command `plugin:dialog|open`: invalid type: integer `5`, expected a string"},
      {R"({"filters": {"name": "x"}})",
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: map, expected a list of {name, "
       "extensions}"},
      {R"({"filters": [{"extensions": ["png"]}]})",
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: null, expected a filter name"},
      {R"({"filters": [{"name": "x", "extensions": [1]}]})",
       "invalid args `filters` for command `plugin:dialog|open`: invalid type: integer `1`, expected an extension"},
      {R"({"options": []})",
       "invalid args `options` for command `plugin:dialog|open`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto read = read_open_dialog_options(args_of(json::parse(c.payload)));
    ASSERT_FALSE(read.ok()) << c.payload;
    EXPECT_EQ(read.error().display(), c.text);
  }
}

TEST(DialogOptionsTest, ExtensionsMatchInAnyLetterCase) {
  EXPECT_EQ(extension_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(extension_pattern("ZIP"), "*.[zZ][iI][pP]");
  // One leading dot is dropped before the pattern is built, while inner dots stay. Each letter
  // becomes a pair with the lower case first, and digits pass through, so "mp3" ends in a plain 3.
  EXPECT_EQ(extension_pattern(".tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("*"), "*");
  // An extension holding glob characters would change what the pattern matches, so it gives no
  // pattern at all. The same goes for an empty name, a lone dot, a slash and a blank.
  for (const char* bad : {"", ".", "p*g", "[a]", "a/b", "a b"}) EXPECT_FALSE(extension_pattern(bad)) << bad;
}

TEST(DialogOptionsTest, AnswersAPathAListOrNull) {
  OpenDialogOptions single;
  OpenDialogOptions several;
  several.multiple = true;
  EXPECT_EQ(*open_dialog_answer(single, {}), "null");
  // Choosing nothing answers null even when several files were allowed, so the receiver must not
  // expect an empty list.
  EXPECT_EQ(*open_dialog_answer(several, {}), "null");
  EXPECT_EQ(json::parse(*open_dialog_answer(single, {"/home/p/skin.png"})), "/home/p/skin.png");
  EXPECT_EQ(json::parse(*open_dialog_answer(several, {"/a", "/b c"})), json({"/a", "/b c"}));
  // The shape follows the `multiple` option and not the number of paths: one path picked in a
  // multiple dialog is still a list.
  EXPECT_EQ(json::parse(*open_dialog_answer(several, {"/a"})), json({"/a"}));
  EXPECT_EQ(json::parse(*open_dialog_answer(single, {"/home/p/Документы"})), "/home/p/Документы");
  // A name that is not UTF-8 would reach the page altered.
  EXPECT_FALSE(open_dialog_answer(single, {"/home/p/\xff.png"}).ok());
}

}  // namespace
}  // namespace zl::shell
