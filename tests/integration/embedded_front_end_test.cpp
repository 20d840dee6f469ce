// The embedded front end: the table this build carries against the folder it
// was made from, damaged entries, and the build tool that makes the table.
#include "config/embedded_assets.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "shell/base64.hpp"
#include "support/temp_dir.hpp"

#ifndef ZL_EMBED_ASSETS_PATH
#error "ZL_EMBED_ASSETS_PATH names the build's asset tool"
#endif

namespace zl::config {
namespace {

namespace fs = std::filesystem;

// Records a failed lookup as a test failure and then returns empty. A damaged entry and an unknown
// key therefore both come back empty, but only the damaged one fails the test. Callers can check
// for a missing key with a plain EXPECT_FALSE.
std::optional<Asset> get(const AssetTable& table, std::string_view path) {
  auto found = table.get(path);
  EXPECT_TRUE(found.ok()) << path;
  return found.ok() ? *found : std::nullopt;
}

TEST(EmbeddedFrontEndTest, ServesEveryFileOfItsSourceByteForByteUnderItsExactKey) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  const fs::path source(front_end.source_dir);
  ASSERT_TRUE(fs::is_directory(source)) << source;
  const AssetTable table = embedded_asset_table(front_end);

  // Counts regular files only, as folders have no entry of their own in the table.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(entry.path(), source).generic_string();
    const auto asset = get(table, key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->bytes, testing::read_file(entry.path())) << key;
    EXPECT_EQ(asset->content_type, content_type_for(key)) << key;
  }
  // Each file on disk was found by its key above, so equal counts also rule out entries that have
  // no source file.
  EXPECT_EQ(front_end.files.size(), files);

  // The page and the script it loads.
  const auto page = get(table, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  const size_t src = page->bytes.find("<script type=\"module\" crossorigin src=\"");
  ASSERT_NE(src, std::string::npos) << page->bytes;
  // The searched text opens with the quotes of type="module" at offsets 13 and 20, and the quote
  // that opens the src value is at offset 38. Starting at 36 skips the first pair, so start is the
  // first character of the script's path.
  const size_t start = page->bytes.find('"', src + 36) + 1;
  const std::string bundle = page->bytes.substr(start, page->bytes.find('"', start) - start);
  const auto script = get(table, bundle);
  ASSERT_TRUE(script) << bundle;
  EXPECT_EQ(script->content_type, "text/javascript");
  // The leading slash has to go: joining a path with an absolute one would drop the source folder.
  EXPECT_EQ(script->bytes, testing::read_file(source / bundle.substr(1)));

  // Exact keys only.
  for (const std::string& missing : {std::string("/INDEX.HTML"), std::string("/index.htm"), std::string("/assets/"),
                                    std::string("index.html"), std::string("/"), std::string(""),
                                    bundle.substr(0, bundle.size() - 1), bundle + "/"}) {
    // These are near misses: other case, a cut name, a folder, no leading slash, one character
    // short, one slash too many. Each must be a successful lookup that finds nothing, not an
    // error.
    EXPECT_FALSE(get(table, missing)) << missing;
  }

  // The page has no inline script, so no hash joins its policy.
  EXPECT_TRUE(front_end.global_script_hashes.empty());
  EXPECT_EQ(script_hashes_for(table, "/index.html"), std::vector<std::string>{});
}

TEST(EmbeddedFrontEndTest, ABuiltFrontEndShrinksWhereItCan) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  if (!front_end.from_front_end_build) GTEST_SKIP() << "this build carries the fallback page";
  size_t stored = 0, original = 0;
  for (const auto& f : front_end.files) {
    stored += f.brotli.size();
    original += f.original_size;
    // A chunk of a few hundred bytes has too little text to repeat itself.
    if (f.path.ends_with(".js") && f.original_size >= 4096) {
      // Requires less than half the size, without a rounding division: a 4096-byte script may take
      // at most 2047 bytes.
      EXPECT_LT(f.brotli.size() * 2, f.original_size) << f.path;
    }
  }
  // Only the totals are compared, so a tiny file may grow under compression as long as the whole
  // set shrinks.
  EXPECT_LT(stored, original);
}

std::string brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // In and out value: the encoder reads the buffer's capacity from it and writes back the length
  // used, to which the string is then cut.
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(EmbeddedFrontEndTest, ADamagedEntryFailsOnlyItsOwnRequest) {
  const std::string page = "<!doctype html><title>ok</title>";
  // The string views in the entries below point into these compressed strings, so they must live
  // as long as the table is used.
  const std::string good = brotli(page);
  const std::string style = brotli("body{}");
  // /a.css and /c.js share one intact stream of 6 bytes, so only the recorded size, 5 or 7, can
  // make them fail. /b.js fails on its bytes instead.
  const std::array<EmbeddedFile, 4> files = {{
      {"/a.css", std::string_view(style), 5},  // says one byte fewer than the stream gives
      {"/b.js", "not a brotli stream", 30},
      {"/c.js", std::string_view(style), 7},   // says one byte more
      {"/index.html", good, page.size()},
  }};
  const EmbeddedFrontEnd front_end{files, {}, {}, true, ""};
  const AssetTable table = embedded_asset_table(front_end);
  for (const char* damaged : {"/a.css", "/b.js", "/c.js"}) {
    auto found = table.get(damaged);
    ASSERT_FALSE(found.ok()) << damaged;
    EXPECT_EQ(found.error().display(), fmt::format("The embedded file {} is damaged and cannot be shown.", damaged));
  }
  EXPECT_EQ(get(table, "/index.html")->bytes, page);
  // Decompressed anew each time: a second request gets the same bytes.
  EXPECT_EQ(get(table, "/index.html")->bytes, page);
}

// The build's asset tool, run on a folder of our own.
struct ToolRun {
  // Stays -1 for a run that did not end by a normal exit, so it cannot be mistaken for an exit
  // code.
  int status = -1;
  std::string output;
};

ToolRun run_tool(const fs::path& source, const fs::path& fallback, const fs::path& out) {
  // The single quotes keep spaces in paths from splitting arguments, so no path passed here may
  // contain a single quote itself. Only standard output is discarded; the tool's error messages
  // still reach the test log.
  const std::string command = std::string("'") + ZL_EMBED_ASSETS_PATH + "' --source '" + source.string() +
                              "' --fallback '" + fallback.string() + "' --output '" + out.string() + "' --depfile '" +
                              out.string() + ".d' > /dev/null";
  // system() returns a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
  // hence the decoding below.
  const int status = std::system(command.c_str());
  ToolRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Without an output file the text stays empty, and the callers' searches in it find nothing.
  if (fs::exists(out)) r.output = testing::read_file(out);
  return r;
}

// Builds a Content-Security-Policy hash source, single quotes included. It covers the exact script
// text, so the line feed that ends a script counts too.
std::string sha256_source(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr);
  return "'sha256-" + shell::encode_base64(digest, size) + "'";
}

TEST(EmbeddedFrontEndTest, TheToolHashesExactlyTheInlineScriptsThatRun) {
  testing::TempDir dir;
  const std::string runs = "window.a = 1;\n";
  const std::string module = "import('/assets/x.js');";
  // Beside the two scripts that run, the page holds what a naive scan gets wrong: an upper-case
  // tag, a data block, an external script, a commented-out script and a quoted attribute value
  // containing '>'.
  const std::string page = "<!doctype html><html><head>\n"
                           "<script>" + runs + "</script>\n"
                           "<SCRIPT type=\"module\">" + module + "</SCRIPT>\n"
                           "<script type=\"application/json\">{\"data\": true}</script>\n"
                           "<script src=\"/assets/x.js\"></script>\n"
                           "<!-- <script>commented out</script> -->\n"
                           "<script data-x='a > b'>" + runs + "</script>\n"
                           "</head><body></body></html>";
  testing::write_file(dir / "dist/index.html", page);
  testing::write_file(dir / "dist/assets/x.js", "export {};");
  testing::write_file(dir / "dist/assets/x.css", "");
  testing::write_file(dir / "fallback/index.html", "fallback");
  const fs::path out = dir / "table.cpp";

  const ToolRun r = run_tool(dir / "dist", dir / "fallback", out);
  ASSERT_EQ(r.status, 0);
  // The first script occurs twice in the page but its hash is expected once, in order of first
  // appearance. The 2 matches kFile2, the page's place among the sorted keys.
  const std::string hashes = "kPageHashes2 = {\"" + sha256_source(runs) + "\", \"" + sha256_source(module) + "\", };";
  EXPECT_NE(r.output.find(hashes), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(sha256_source("{\"data\": true}")), std::string::npos);
  EXPECT_EQ(r.output.find(sha256_source("commented out")), std::string::npos);
  // Keys in byte order, with each file's size; an empty file too.
  const size_t css = r.output.find("{\"/assets/x.css\", kFile0, 0},");
  const size_t js = r.output.find("{\"/assets/x.js\", kFile1, 10},");
  const size_t index = r.output.find("{\"/index.html\", kFile2, " + std::to_string(page.size()) + "},");
  EXPECT_NE(css, std::string::npos) << r.output;
  // npos is the largest size_t, so this chain with the checks around it also proves that the js
  // entry was found.
  EXPECT_LT(css, js);
  EXPECT_LT(js, index);
  EXPECT_NE(index, std::string::npos);
  EXPECT_NE(r.output.find("kPages, true, "), std::string::npos);

  // An unchanged source leaves the output alone, so nothing recompiles.
  struct stat before {}, after {};
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  ASSERT_EQ(run_tool(dir / "dist", dir / "fallback", out).status, 0);
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  // A file replaced by a new one would get another inode number.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // The depfile names the folders, so an added file reruns the tool.
  const std::string dep = testing::read_file(out.string() + ".d");
  // The trailing space and backslash match the folder as an entry of its own; without them the
  // path of x.js inside it would match as well.
  EXPECT_NE(dep.find((dir / "dist/assets").string() + " \\"), std::string::npos) << dep;
  EXPECT_NE(dep.find((dir / "dist/assets/x.js").string()), std::string::npos) << dep;
}

TEST(EmbeddedFrontEndTest, WithoutABuiltFrontEndTheToolEmbedsTheFallbackPage) {
  testing::TempDir dir;
  testing::write_file(dir / "fallback/index.html", "<!doctype html><title>fallback</title>");
  const fs::path out = dir / "table.cpp";
  // dist was never created here, so the tool has to succeed with a source folder that does not
  // exist.
  const ToolRun r = run_tool(dir / "dist", dir / "fallback", out);
  ASSERT_EQ(r.status, 0);
  // 38 is the byte length of the fallback page written above.
  EXPECT_NE(r.output.find("{\"/index.html\", kFile0, 38},"), std::string::npos) << r.output;
  // The flag is true in the test above, where dist holds a page.
  EXPECT_NE(r.output.find("kPages, false, "), std::string::npos);
  // The front end's folder, once made, must rerun the tool: its parent is watched.
  EXPECT_NE(testing::read_file(out.string() + ".d").find(dir.path().string() + " \\"), std::string::npos);
}

}  // namespace
}  // namespace zl::config
