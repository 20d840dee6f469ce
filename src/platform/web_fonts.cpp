#include "platform/web_fonts.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "text.hpp"

namespace zl::platform {

namespace fs = std::filesystem;

namespace {

// fontconfig reads its files as UTF-8 XML: a name it could not parse would
// leave the web view without any font, so such a name is never written.
bool fits_in_the_set_up(std::string_view text) {
  if (utf8_lossy(text) != text) return false;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Decided on the files themselves (device and inode), never on how their
// paths are spelt; a file not there yet by where its path leads.
bool is_same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return false;
  const fs::path where_a = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path where_b = fs::weakly_canonical(b, ec);
  return !ec && where_a == where_b;
}

}  // namespace

const std::vector<std::string>& page_font_stack() {
  static const std::vector<std::string> stack{"Inter",  "system-ui", "-apple-system", "Segoe UI",
                                              "Roboto", "Helvetica", "Arial"};
  return stack;
}

std::optional<fs::path> system_font_config(const char* fontconfig_file, const char* fontconfig_path,
                                           const fs::path& default_folder) {
  fs::path chosen;
  if (fontconfig_file && *fontconfig_file) {
    chosen = fontconfig_file;
    // fontconfig looks a relative name up along its search path.
    if (!chosen.is_absolute()) return std::nullopt;
  } else if (fontconfig_path && *fontconfig_path) {
    return std::nullopt;
  } else {
    chosen = default_folder / "fonts.conf";
  }
  if (!fits_in_the_set_up(chosen.string())) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(chosen, ec)) return std::nullopt;
  return chosen;
}

std::string web_font_config(const fs::path& system_config) {
  const auto& stack = page_font_stack();
  std::string accepted;
  for (size_t i = 1; i < stack.size(); ++i) accepted += fmt::format("      <family>{}</family>\n", xml_escaped(stack[i]));
  // "same" binding: WebKit takes a font reached this way as the family it
  // asked for. The alias comes before the system's rules, so their own
  // aliases (Helvetica to its metric twin) apply to the families it adds.
  return fmt::format(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Written by the launcher at each start for its window; the system's own set-up follows. -->\n"
      "<fontconfig>\n"
      "  <alias binding=\"same\">\n"
      "    <family>{}</family>\n"
      "    <accept>\n{}"
      "    </accept>\n"
      "  </alias>\n"
      "  <include>{}</include>\n"
      "</fontconfig>\n",
      xml_escaped(stack.front()), accepted, xml_escaped(system_config.string()));
}

ProcessEnvironment without_web_font_config(const ProcessEnvironment& environment, const fs::path& folder) {
  const char* named = environment.get("FONTCONFIG_FILE");
  if (!named || !*named || !is_same_file(named, folder / kWebFontsFileName)) return environment;
  return environment.without("FONTCONFIG_FILE");
}

Status use_web_font_config(const fs::path& folder, const ProcessEnvironment& started_with) {
#if defined(__APPLE__)
  (void)folder;
  (void)started_with;
  return ok_status();
#else
  const fs::path file = folder / kWebFontsFileName;
  // This very file named by an older launcher's environment (through a link,
  // "./" or a second name): the system's set-up is still the one to include.
  const ProcessEnvironment system_env = without_web_font_config(started_with, folder);
  const auto system = system_font_config(system_env.get("FONTCONFIG_FILE"), system_env.get("FONTCONFIG_PATH"));
  // A set-up that included itself would leave the window without any font.
  if (!system || is_same_file(*system, file)) return ok_status();
  const std::string text = web_font_config(*system);
  auto present = read_file_if_present(file, 64 * 1024);
  if (!present || *present != text) ZL_CHECK(write_file_atomically(file, text, Sync::None));
  if (setenv("FONTCONFIG_FILE", file.c_str(), 1) != 0) return LauncherError::from_errno(errno);
  return ok_status();
#endif
}

}  // namespace zl::platform
