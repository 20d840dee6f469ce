/*
 * Serves two fixed pages from memory and supplies the script that records policy violations. The
 * hashed page holds two inline scripts, but only one of them is listed by page_script_hashes, so a
 * policy built from that list admits one and blocks the other. Each script sets its own flag on
 * window, which lets a test see which one ran, while the recorder notes what was blocked.
 */
#include "shell/automation/test_assets.hpp"

#include <openssl/evp.h>

#include "shell/base64.hpp"

namespace zl::shell {

namespace {

// The page and the hash both take their text from this constant. The hash covers every character
// between the script tags, so the two must stay identical.
constexpr std::string_view kHashedScript = "window.__zlHashedRan = true;";
constexpr std::string_view kUnhashedScript = "window.__zlUnhashedRan = true;";

// Puts the scripts directly between their tags; a space or line break added there would become
// part of the script and change its hash.
std::string hashed_page() {
  return std::string(R"(<!doctype html>
<html lang="en">
  <head><meta charset="UTF-8"><title>Hashed scripts</title></head>
  <body>
    <script>)") + std::string(kHashedScript) + R"(</script>
    <script>)" + std::string(kUnhashedScript) + R"(</script>
    <div id="root">hashed</div>
  </body>
</html>
)";
}

// A frame like the front end's: a title bar that drags the window over a
// plain panel, for the window tests whatever front end is embedded.
constexpr std::string_view kFramePage = R"(<!doctype html>
<html lang="en">
  <head><meta charset="UTF-8"><title>Frame</title></head>
  <body style="margin: 0; height: 100vh; display: flex; flex-direction: column; background: #1a1030;
               color: #f2eeff; font: 14px sans-serif">
    <header data-zl-drag-region style="height: 40px; display: flex; align-items: center; padding: 0 16px;
                                       background: #5b2fc0; user-select: none">ZL</header>
    <main id="root" style="flex: 1; display: grid; place-items: center; font-size: 22px"><span>frame</span></main>
  </body>
</html>
)";

// Listens in the capture phase, so it is told before handlers on the event's target. The property
// is not writable, so a page cannot assign another record over it, though the array inside still
// grows.
constexpr std::string_view kRecorder = R"JS((function () {
  const record = { violations: [] };
  Object.defineProperty(window, '__zlTest', { value: record });
  document.addEventListener('securitypolicyviolation', (event) => {
    record.violations.push({ directive: event.effectiveDirective || event.violatedDirective, blocked: event.blockedURI });
  }, true);
})();
)JS";

}  // namespace

// SHA-256 gives 32 bytes, which become 44 base64 characters. The single quotes belong to the
// result, as the policy syntax requires them around a hash source.
std::string script_hash(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr);
  return "'sha256-" + encode_base64(digest, size) + "'";
}

config::AssetTable test_assets() {
  config::AssetTable table;
  table.get = [](std::string_view path) -> Result<std::optional<config::Asset>> {
    if (path == "/zl-test/hashed.html") return std::optional<config::Asset>(config::Asset{hashed_page(), "text/html"});
    if (path == "/zl-test/frame.html") {
      return std::optional<config::Asset>(config::Asset{std::string(kFramePage), "text/html"});
    }
    // An unknown path is a success without an asset, not an error, so that a table layered with
    // this one can still answer it.
    return std::optional<config::Asset>();
  };
  table.page_script_hashes = [](std::string_view path) {
    std::vector<std::string> hashes;
    // kUnhashedScript is left out on purpose: it is the case that the policy has to stop.
    if (path == "/zl-test/hashed.html") hashes.push_back(script_hash(kHashedScript));
    return hashes;
  };
  return table;
}

std::string_view violation_recorder_script() { return kRecorder; }

}  // namespace zl::shell
