// The page's body text asks for a font stack whose first families belong to
// other systems (Inter, system-ui, -apple-system, Segoe UI, Roboto, then
// Helvetica, Arial, sans-serif). WebKitGTK looks each family up in fontconfig,
// for every size and weight the page uses, and a family the machine lacks
// still costs a whole match over its fonts: about 0.15 s of every start on a
// desktop without Inter. On Linux the web view's processes therefore read a
// font set-up of the launcher's own: the system's set-up with the stack's
// first family made an alias of the rest, in the stack's order. The first
// lookup then answers with the font the whole walk would have ended on, so
// the page looks the same and is drawn sooner. macOS resolves these names
// itself; there this does nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/process_environment.hpp"

namespace zl::platform {

inline constexpr const char* kWebFontsFileName = "web-fonts.conf";

// The body text's families before the generic sans-serif, as the stylesheet
// names them.
const std::vector<std::string>& page_font_stack();

// The system's own fontconfig file as fontconfig would pick it from these
// environment values (nullptr: unset) and its default folder; nullopt when
// the set-up is one this cannot include faithfully (a relative
// FONTCONFIG_FILE, a FONTCONFIG_PATH) or the file is missing.
std::optional<std::filesystem::path> system_font_config(const char* fontconfig_file, const char* fontconfig_path,
                                                        const std::filesystem::path& default_folder = "/etc/fonts");

// The launcher's set-up: the alias, then the system's file included as is.
std::string web_font_config(const std::filesystem::path& system_config);

// `environment` without a FONTCONFIG_FILE that names the launcher's own
// set-up in `folder` (however its path is spelt, or the file missing): what
// the launcher was started with, as every program it starts gets it. A
// player's own FONTCONFIG_FILE stays. A restart of an older launcher, or a
// parent that copied the window's environment, hands the file on this way.
ProcessEnvironment without_web_font_config(const ProcessEnvironment& environment,
                                           const std::filesystem::path& folder);

// Writes the set-up into `folder` (only when it changed) and points this
// process's FONTCONFIG_FILE at it, for the web view's processes: the programs
// the launcher starts get `started_with`, the environment the launcher was
// started with. The system's set-up is read from that environment; a
// FONTCONFIG_FILE there that is this very file counts as none
// (`without_web_font_config`), and a set-up that would include the file
// itself is never written. Changes the environment: call it before any other
// thread runs. Leaves the environment alone where the system's set-up cannot
// be included, or on macOS.
Status use_web_font_config(const std::filesystem::path& folder, const ProcessEnvironment& started_with);

}  // namespace zl::platform
