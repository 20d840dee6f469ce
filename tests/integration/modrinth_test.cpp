#include "commands/builds.hpp"

#include <gtest/gtest.h>

#include "platform/digests.hpp"
#include "core/modver/modrinth.hpp"
#include "core/modver/mod_meta.hpp"
#include "standin/modrinth.hpp"
#include "standin/modrinth_catalogue.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zl::commands {
namespace {

namespace fs = std::filesystem;
using standin::ModrinthFile;
using standin::ModrinthVersion;

// Form encoding written out independently of the client's.
std::string form(std::string_view text) {
  // Works byte by byte, so a multi-byte UTF-8 letter becomes several escapes: the two bytes D1 88
  // give %D1%88. The unsigned char matters, because std::isalnum is undefined for negative values
  // and a plain char may be negative above 0x7F.
  std::string out;
  for (unsigned char c : text) {
    // A tilde is not in the kept set, so it goes out as %7E, which the "a b*~" search case relies
    // on. The asterisk stays as it is.
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Gives each test its own server, home folder and app state. Members are built in declaration
// order: server_ has to come before modrinth_, which is constructed from it, and both exist before
// the constructor body asks modrinth_ for its origin.
class ModrinthTest : public ::testing::Test {
 protected:
  ModrinthTest() : modrinth_(server_) {
    Endpoints endpoints;
    endpoints.modrinth_api = modrinth_.origin();
    state_ = testing::shared_test_app_state_for(endpoints);
  }
  // Uses the fixture's own data root and turns the path into text, as the command takes the build
  // folder as a string. InstallFailures calls the command directly instead, because it needs blank
  // folder texts.
  Result<ModrinthInstallResult> install(const std::string& id, const std::string& type, const std::string& loader,
                                        const std::string& game_version, const fs::path& dir) {
    return modrinth_install(*state_, home_.data_root(), id, type, dir.string(), loader, game_version);
  }
  testing::TempHome home_;
  standin::Server server_;
  standin::Modrinth modrinth_;
  std::shared_ptr<AppState> state_;
};

// Pins the raw query text, so parameter order and escaping count as well as the values. All
// searches run first and the log is compared afterwards by index, which ties sent[i] to cases[i].
TEST_F(ModrinthTest, SearchSendsExactlyTheseQueries) {
  struct Case {
    std::string query, type, loader, version;
    std::optional<std::uint32_t> limit;
    std::string want;
  };
  // The limit defaults to 30 and is held between 1 and 100: 0 becomes 1, 250 becomes 100, 7 stays.
  // Results are ordered by downloads when the trimmed query is empty and by relevance otherwise.
  // The loader facet appears for mods only, and not for a blank or vanilla loader; the version
  // facet is dropped when blank. Type and loader are trimmed and lower-cased, and quotes or
  // control characters in a version are JSON-escaped before form encoding.
  const Case cases[] = {
      {"", "mod", "fabric", "1.20.1", std::nullopt,
       "query=&limit=30&index=downloads&facets=" +
           form(R"([["project_type:mod"],["categories:fabric"],["versions:1.20.1"]])")},
      {" Mod ", " Mod ", "VANILLA", "", 0u,
       "query=Mod&limit=1&index=relevance&facets=" + form(R"([["project_type:mod"]])")},
      {"   ", "shader", "fabric", "", 250u,
       "query=&limit=100&index=downloads&facets=" + form(R"([["project_type:shader"]])")},
      {"a b*~", "resourcepack", "fabric", " 1.21 ", 7u,
       "query=a+b*%7E&limit=7&index=relevance&facets=" +
           form(R"([["project_type:resourcepack"],["versions:1.21"]])")},
      {"шейдер", "MOD", " Fabric ", "1.20\"x\t", 100u,
       "query=%D1%88%D0%B5%D0%B9%D0%B4%D0%B5%D1%80&limit=100&index=relevance&facets=" +
           form("[[\"project_type:mod\"],[\"categories:fabric\"],[\"versions:1.20\\\"x\"]]")},
      {"", "mod", "", "", 100u, "query=&limit=100&index=downloads&facets=" + form(R"([["project_type:mod"]])")},
      {"", "mod", "quilt", "1.20\x01", 5u,
       "query=&limit=5&index=downloads&facets=" +
           form("[[\"project_type:mod\"],[\"categories:quilt\"],[\"versions:1.20\\u0001\"]]")},
  };
  for (const auto& c : cases) {
    auto result = modrinth_search(*state_, c.query, c.type, c.loader, c.version, c.limit);
    ASSERT_TRUE(result.ok()) << result.error().display();
  }
  const auto sent = modrinth_.search_queries();
  // Has to stop the test on a mismatch, since the loop below indexes cases by the length of sent.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], cases[i].want) << i;

  // The plural is not accepted as another spelling of mod. The message shows the normalized text,
  // mods, and not the Mods that was passed.
  auto unknown = modrinth_search(*state_, "", "Mods", "", "", std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "Неизвестный тип контента: mods");
  EXPECT_EQ(modrinth_.search_queries().size(), std::size(cases));  // refused before any request
}

// Separates what a hit may leave out from what makes the whole reply unusable.
TEST_F(ModrinthTest, SearchHitsAreReadStrictly) {
  // The second hit has nothing but its id and a null icon. Its missing texts become empty strings
  // and its missing download count 0, while the unknown "extra" field of the first hit is dropped.
  modrinth_.set_search_body(R"({"total_hits": 2, "hits": [
      {"project_id": "AAA", "slug": "sodium", "title": "Sodium", "description": "fast", "author": "jelly",
       "downloads": 5, "icon_url": "https://cdn/icon.png", "extra": [1]},
      {"project_id": "BBB", "icon_url": null}]})");
  auto hits = modrinth_search(*state_, "x", "mod", "", "", std::nullopt);
  ASSERT_TRUE(hits.ok()) << hits.error().display();
  // Comparing the dumped text also fixes the key order and the change from project_id to
  // projectId.
  EXPECT_EQ(hits->dump(),
            R"([{"projectId":"AAA","slug":"sodium","title":"Sodium","description":"fast","author":"jelly",)"
            R"("downloads":5,"iconUrl":"https://cdn/icon.png"},)"
            R"({"projectId":"BBB","slug":"","title":"","description":"","author":"","downloads":0,"iconUrl":null}])");

  // In turn: a hit without its id, a reply without hits, a repeated key, a null where text is
  // expected, and a body that is not JSON. A missing slug is fine, as the hit BBB shows, but an
  // explicit null is not.
  for (const char* body : {R"({"hits": [{"slug": "no-id"}]})", R"({"nothits": []})",
                           R"({"hits": [{"project_id": "A", "project_id": "B"}]})", R"({"hits": [{"project_id": "A", "slug": null}]})",
                           "not json"}) {
    modrinth_.set_search_body(body);
    auto bad = modrinth_search(*state_, "x", "mod", "", "", std::nullopt);
    ASSERT_FALSE(bad.ok()) << body;
    // rfind with position 0 can match only at the start, so this is a prefix test. The parser's
    // own wording after the prefix is left open, apart from the position it must contain.
    EXPECT_EQ(bad.error().display().rfind("Modrinth вернул неожиданный ответ: ", 0), 0u) << bad.error().display();
    EXPECT_NE(bad.error().display().find(" at line "), std::string::npos) << bad.error().display();
  }

  // An error status gets a text of its own with the number in it, not the unexpected-reply text
  // used for bodies that cannot be read.
  standin::Fault unavailable_fault;
  unavailable_fault.status = 503;
  server_.fault("/v2/search", unavailable_fault);
  auto unavailable = modrinth_search(*state_, "x", "mod", "", "", std::nullopt);
  ASSERT_FALSE(unavailable.ok());
  EXPECT_EQ(unavailable.error().display(), "Modrinth ответил ошибкой HTTP 503.");
}

// The expected order is that of the date texts, descending. "2024-06-01" is a prefix of the full
// June stamps and so sorts below them, yet above May; an empty date comes last. The two equal
// stamps keep the order they were added in, june-a before june-b, so the sort has to be stable.
TEST_F(ModrinthTest, VersionsComeNewestFirst) {
  modrinth_.add_project("p", {
                                 {"2024-05-01T10:00:00Z", {"fabric"}, {"1.20.1"}, {{"may.jar", "m"}}},
                                 {"", {"fabric"}, {"1.20.1"}, {{"undated.jar", "u"}}},
                                 {"2024-06-01T09:00:00Z", {"fabric"}, {"1.20.1"}, {{"june-a.jar", "a"}}},
                                 {"2024-06-01T09:00:00Z", {"fabric"}, {"1.20.1"}, {{"june-b.jar", "b"}}},
                                 {"2024-06-01", {"fabric"}, {"1.20.1"}, {{"june-prefix.jar", "p"}}},
                             });
  auto versions = core::modrinth::fetch_project_versions(state_->http_client, modrinth_.origin() + "/v2/project/p/version", {});
  ASSERT_TRUE(versions.ok()) << versions.error().display();
  std::vector<std::string> order;
  for (const auto& v : *versions) order.push_back(v.files.at(0).filename);
  EXPECT_EQ(order, (std::vector<std::string>{"june-a.jar", "june-b.jar", "june-prefix.jar", "may.jar", "undated.jar"}));
  // A file that is not marked as primary reads as false. The digest is computed here from the
  // one-byte body "a", so it checks the parsed hash against a separate calculation.
  EXPECT_FALSE(versions->at(0).files.at(0).primary);
  EXPECT_EQ(versions->at(0).files.at(0).hashes.sha1, hash::sha1_hex("a"));
}

// Each project isolates one choice: which version, which of its files, or which subfolder. The
// expected queries show whether that choice needed a second request.
TEST_F(ModrinthTest, InstallPicksTheVersionTheFileAndTheFolder) {
  // Listed ahead of the primary jar in the project "both", so taking simply the first file would
  // install src.zip.
  const ModrinthFile source{"src.zip", "sources"};
  ModrinthFile primary{"mod.jar", "the jar", true};
  ModrinthFile no_sha1{"plain.jar", "plain"};
  // This and the two files below lack a usable SHA-1 in three ways: no sha1 key, an empty one, and
  // no hashes object. All three must still install.
  no_sha1.omit_sha1 = true;
  ModrinthFile empty_sha1{"empty.jar", "empty"};
  empty_sha1.sha1_override = "";
  ModrinthFile no_hashes{"nohash.jar", "nohash"};
  no_hashes.omit_hashes = true;
  // The shader lists iris and optifine while the install asks for fabric. It is found because
  // shader requests carry no loader filter.
  modrinth_.add_project("shade", {{"2024-01-01", {"iris", "optifine"}, {"1.20.1"}, {{"shade.zip", "shader"}}}});
  // With fabric asked for, the filtered request finds nothing and a second one without the loader
  // finds the forge jar. That is why this case expects two queries.
  modrinth_.add_project("forgeonly", {{"2024-01-01", {"forge"}, {"1.20.1"}, {{"forge.jar", "forge"}}}});
  // The forge version is the newer one, so landing on mod.jar shows that a loader match wins over
  // a later date and that the unfiltered request is not made when the filtered one has an answer.
  modrinth_.add_project("both", {{"2024-02-01", {"forge"}, {"1.20.1"}, {{"forge.jar", "f"}}},
                                 {"2024-01-01", {"fabric"}, {"1.20.1"}, {source, primary}}});
  // No file is marked as primary here, so the first one, one.jar, is taken.
  modrinth_.add_project("first", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {{"one.jar", "1"}, {"two.jar", "2"}}}});
  // One version for each loader, so the loader argument selects the file. With a blank loader
  // there is no filter and the newest, plain.jar from 2024, is chosen.
  modrinth_.add_project("nosha", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {no_sha1}},
                                  {"2023-01-01", {"quilt"}, {"1.20.1"}, {empty_sha1}},
                                  {"2022-01-01", {"forge"}, {"1.20.1"}, {no_hashes}}});
  modrinth_.add_project("pack", {{"2024-01-01", {"minecraft"}, {"1.20.1"}, {{"pack.zip", "pack"}}}});
  const fs::path build = home_.path() / "build";

  struct Case {
    std::string id, type, loader, version;
    std::string filename;
    fs::path landed;
    std::vector<std::string> queries;  // the versions requests, raw
  };
  const std::string gv = "game_versions=" + form(R"(["1.20.1"])");
  const Case cases[] = {
      {"shade", "shader", "fabric", "1.20.1", "shade.zip", build / "shaderpacks/shade.zip", {gv}},
      {"forgeonly", "mod", "fabric", "1.20.1", "forge.jar", build / "mods/forge.jar",
       {"loaders=" + form(R"(["fabric"])") + "&" + gv, gv}},
      {"both", "Mod", " FABRIC ", " 1.20.1 ", "mod.jar", build / "mods/mod.jar", {"loaders=" + form(R"(["fabric"])") + "&" + gv}},
      {"first", "mod", "Vanilla", "1.20.1", "one.jar", build / "mods/one.jar", {gv}},
      {"nosha", "mod", "", "1.20.1", "plain.jar", build / "mods/plain.jar", {gv}},
      {"nosha", "mod", "quilt", "1.20.1", "empty.jar", build / "mods/empty.jar", {"loaders=" + form(R"(["quilt"])") + "&" + gv}},
      {"nosha", "mod", "forge", "1.20.1", "nohash.jar", build / "mods/nohash.jar", {"loaders=" + form(R"(["forge"])") + "&" + gv}},
      {"pack", "resourcepack", "fabric", "1.20.1", "pack.zip", build / "resourcepacks/pack.zip", {gv}},
  };
  // The query log is cumulative, so seen marks where the current case begins. The shader adds one
  // query and moves it to 1; forgeonly then owns entries 1 and 2 and moves it to 3.
  size_t seen = 0;
  for (const auto& c : cases) {
    auto result = install(c.id, c.type, c.loader, c.version, build);
    ASSERT_TRUE(result.ok()) << c.id << ": " << result.error().display();
    EXPECT_EQ(result->filename, c.filename);
    EXPECT_EQ(result->projectType, core::modrinth::normalize_project_type(c.type).value());
    EXPECT_TRUE(fs::is_regular_file(c.landed)) << c.landed;
    const auto queries = modrinth_.version_queries();
    EXPECT_EQ(std::vector<std::string>(queries.begin() + static_cast<std::ptrdiff_t>(seen), queries.end()), c.queries)
        << c.id;
    seen = queries.size();
  }
  EXPECT_EQ(testing::read_file(build / "mods/mod.jar"), "the jar");
  EXPECT_FALSE(fs::exists(build / "mods/src.zip"));
  // Again: downloaded again over the same name.
  testing::write_file(build / "mods/mod.jar", "stale");
  ASSERT_TRUE(install("both", "mod", "fabric", "1.20.1", build).ok());
  EXPECT_EQ(testing::read_file(build / "mods/mod.jar"), "the jar");
  // A build folder named Mods takes the mod itself.
  ASSERT_TRUE(install("first", "mod", "fabric", "1.20.1", home_.path() / "Mods").ok());
  // The folder name matches without regard to case, and no second mods level is added below it.
  EXPECT_TRUE(fs::is_regular_file(home_.path() / "Mods/one.jar"));
}

// Every install here must be refused with its own message and leave no file behind. Most messages
// are compared by their beginning only, because the rest may hold details of the run.
TEST_F(ModrinthTest, InstallFailures) {
  ModrinthFile wrong{"wrong.jar", "bytes"};
  // Forty characters is the length of a hex SHA-1, so the digest is well formed and merely differs
  // from that of the served bytes.
  wrong.sha1_override = std::string(40, '0');
  modrinth_.add_project("wrong", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {wrong}}});
  ModrinthFile oversized{"big.jar", std::string(1'000'000, 'b')};
  // The listing claims 10 bytes while the server sends 1,000,000, so the download must stop on the
  // declared size.
  oversized.size_override = 10;
  modrinth_.add_project("oversized", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {oversized}}});
  modrinth_.add_project("nofiles", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {}}});
  modrinth_.add_project("evil", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {{"../evil.jar", "x"}}}});
  // The explicit length carries the zero byte into the name; built from the plain literal, the
  // string would end at x.jar. Eleven is the ten written characters plus the literal's terminator.
  modrinth_.add_project("nul", {{"2024-01-01", {"fabric"}, {"1.20.1"}, {{std::string("x.jar\0.txt", 11), "x"}}}});
  modrinth_.add_project("old", {{"2024-01-01", {"fabric"}, {"1.19"}, {{"old.jar", "x"}}}});
  const fs::path build = home_.path() / "build";
  struct Case {
    std::string id, type, dir, version;
    std::string message_start;
  };
  // The first three rows fix the order of the checks. Each has a blank folder: the first still
  // reports the type, the second the project, and only the third, with both of those valid,
  // reports the folder.
  const Case cases[] = {
      {"", "pack", "  ", "1.20.1", "Неизвестный тип контента: pack"},
      {"  ", "mod", "  ", "1.20.1", "Не выбран проект для установки."},
      {"old", "mod", " \t ", "1.20.1", "Не выбрана сборка для установки."},
      {"old", "mod", build.string(), "1.20.1", "У проекта нет версии, совместимой с Minecraft 1.20.1."},
      {"old", "mod", build.string(), "", "У проекта нет версии, совместимой с Minecraft ."},
      {"nofiles", "mod", build.string(), "1.20.1", "У версии проекта нет файлов для загрузки."},
      {"evil", "mod", build.string(), "1.20.1", "The manifest contains an unsafe file path"},
      {"nul", "mod", build.string(), "1.20.1", "The manifest contains an unsafe file path"},
      {"wrong", "mod", build.string(), "1.20.1", ""},  // the download's own verification error
      {"oversized", "mod", build.string(), "1.20.1", "Network error: the response from "},  // past its declared size
      {"../search", "mod", build.string(), "1.20.1", "Modrinth ответил ошибкой HTTP 404."},
      {"a?x=1#", "mod", build.string(), "1.20.1", "Modrinth ответил ошибкой HTTP 404."},
  };
  for (const auto& c : cases) {
    auto result = modrinth_install(*state_, home_.data_root(), c.id, c.type, c.dir, "fabric", c.version);
    ASSERT_FALSE(result.ok()) << c.id;
    // An empty message_start matches any text, so the "wrong" row checks only that the install
    // failed; the missing file is checked below.
    EXPECT_EQ(result.error().display().rfind(c.message_start, 0), 0u) << c.id << ": " << result.error().display();
  }
  EXPECT_FALSE(fs::exists(build / "mods/wrong.jar"));
  EXPECT_FALSE(fs::exists(build / "mods/big.jar"));
  EXPECT_FALSE(fs::exists(build / "mods/x.jar"));  // where the cut name would have landed
  EXPECT_FALSE(fs::exists(home_.path() / "evil.jar"));
  // The empty game version went out as an array of one empty text.
  const auto queries = modrinth_.version_queries();
  EXPECT_NE(std::find(queries.begin(), queries.end(), "game_versions=" + form(R"([""])")), queries.end());
  // Hostile ids stay one path segment: nothing reached the search or another project.
  EXPECT_TRUE(modrinth_.search_queries().empty());
  // A question mark or hash can appear inside a received path only if it was sent percent-encoded.
  // Sent raw, it would have started the query or the fragment.
  std::vector<std::string> paths;
  for (const auto& r : server_.requests()) {
    if (r.path.find("search") != std::string::npos || r.path.find("a?x") != std::string::npos) paths.push_back(r.path);
  }
  // One request for each id, although the loader is fabric: a 404 ends the install at once, and
  // only an empty answer leads to the second request without a loader.
  EXPECT_EQ(paths, (std::vector<std::string>{"/v2/project/../search/version", "/v2/project/a?x=1#/version"}));
}

// The made-up catalogue zl-standin lists, searched and installed through the
// launcher's own commands.
TEST_F(ModrinthTest, ListedProjectsAreFoundByQueryAndFacetsAndInstallAsRealJars) {
  for (auto& project : standin::made_up_projects()) modrinth_.list_project(std::move(project));
  struct Case {
    std::string query, type, loader, version;
    std::vector<std::string> ids;  // in the answer's order
  };
  // The filters combine, so faithful is found as a resource pack but not as a mod. The fabric
  // loader does not hide shaders or resource packs, since it becomes a facet for mods only, and a
  // blank version leaves that filter out.
  const Case cases[] = {
      {"sodium", "mod", "fabric", "26.2", {"zlsodium"}},
      {"  SODIUM ", "mod", "", "1.20.1", {"zlsodium"}},
      {"", "mod", "fabric", "26.2", {"zlsodium", "zliris", "zllithium", "zlminimap"}},  // by downloads
      {"", "mod", "forge", "26.2", {}},
      {"", "mod", "fabric", "1.19", {}},
      {"", "shader", "fabric", "26.2", {"zlcomplementary", "zlsoftshaders"}},
      {"faithful", "resourcepack", "fabric", "", {"zlfaithful"}},
      {"faithful", "mod", "fabric", "26.2", {}},
      {"stand-in corner", "mod", "fabric", "26.2", {"zlminimap"}},  // every word, anywhere
  };
  for (const auto& c : cases) {
    auto hits = modrinth_search(*state_, c.query, c.type, c.loader, c.version, std::nullopt);
    // A search without matches is a success with an empty list, as the forge and 1.19 rows need.
    ASSERT_TRUE(hits.ok()) << c.query << ": " << hits.error().display();
    std::vector<std::string> ids;
    for (const auto& hit : *hits) ids.push_back(hit["projectId"]);
    EXPECT_EQ(ids, c.ids) << c.query << " " << c.type << " " << c.loader << " " << c.version;
  }

  const fs::path build = home_.path() / "build";
  auto installed = install("zlsodium", "mod", "fabric", "26.2", build);
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_EQ(installed->filename, "sodium-1.0.0-mc26.2.jar");
  // Opens the installed file as a mod and reads its metadata. The id inside is sodium, not the
  // project id zlsodium, so it must come from the jar itself.
  const auto meta = core::modver::read_mod_meta(build / "mods" / installed->filename);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_EQ(meta->id, "sodium");
  auto pack = install("zlfaithful", "resourcepack", "fabric", "1.20.1", build);
  ASSERT_TRUE(pack.ok()) << pack.error().display();
  // The file name ends in mc1.20.1, which shows that the version was chosen by the game version
  // asked for.
  EXPECT_TRUE(fs::is_regular_file(build / "resourcepacks" / "faithful-standin-1.0.0-mc1.20.1.zip"));
}

}  // namespace
}  // namespace zl::commands
