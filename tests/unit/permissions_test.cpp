/*
 * Checks what the main window may call and which addresses it may fetch. The tests share one
 * authority built for a test back end: they compare its command groups and HTTP scope with fixed
 * lists, then pass command names to authorize with different window labels and with local or
 * foreign content.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zl::config {
namespace {

const PermissionAuthority& authority() {
  static const PermissionAuthority a = main_window_authority("https://backend.test");
  return a;
}

TEST(PermissionsTest, TheGrantResolvesTo103CommandsByGroup) {
  const std::map<std::string_view, size_t> expected = {
      {"app", 8},   {"dialog", 1}, {"event", 4},      {"http", 5},  {"image", 5},    {"menu", 22},
      {"path", 8},  {"resources", 1}, {"tray", 12},   {"webview", 4}, {"window", 33},
  };
  std::map<std::string_view, size_t> counted;
  // A group listed twice would overwrite its own count here. The counts add up to 103, the size of
  // the allowed set, so a key repeated across groups would show as a smaller set.
  for (const auto& g : granted_command_groups()) counted[g.group] = g.commands.size();
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(authority().allowed.size(), 103u);  // no key twice
  EXPECT_EQ(authority().window_label, "main");
  EXPECT_TRUE(authority().local_only);
}

TEST(PermissionsTest, TheMainWindowMayCallExactlyTheGrantedCommands) {
  struct Case {
    std::string_view name;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|close", true},
      {"plugin:window|minimize", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|unminimize", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|is_minimized", true},
      {"plugin:dialog|open", true},
      {"plugin:http|fetch", true},
      {"plugin:http|fetch_cancel_body", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit_to", true},
      {"plugin:app|shell_version", true},
      {"plugin:webview|internal_toggle_devtools", true},
      // The page cannot resize, move, retitle or redecorate the window, show
      // other dialogs, log through the plug-in or drive the updater.
      {"plugin:window|set_size", false},
      {"plugin:window|set_position", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_decorations", false},
      {"plugin:dialog|message", false},
      {"plugin:dialog|save", false},
      {"plugin:dialog|ask", false},
      {"plugin:dialog|confirm", false},
      {"plugin:log|log", false},
      {"plugin:updater|check", false},
      {"plugin:updater|download_and_install", false},
      // Keys match exactly.
      {"plugin:Window|close", false},
      {"plugin:window|close ", false},
      {"plugin:window|", false},
      {"plugin:", false},
      // The program's own commands need no entry.
      {"get_settings", true},
      {"no_such_command", true},
  };
  for (const auto& c : cases) {
    // The last argument says whether the call comes from the launcher's own page.
    const Status s = authorize(authority(), c.name, "main", true);
    EXPECT_EQ(s.ok(), c.allowed) << c.name;
    if (!s.ok()) {
      // The refusal quotes the name as it was sent, including a trailing space or an empty
      // command.
      EXPECT_EQ(s.error().display(), "Command " + std::string(c.name) + " is not allowed for window main");
    }
  }
}

TEST(PermissionsTest, AnotherWindowOrForeignContentMayCallNothing) {
  // Takes the granted keys themselves, so each refusal is due to the window or the content and not
  // to a missing grant.
  for (const auto& key : authority().allowed) {
    const Status other = authorize(authority(), key, "other", true);
    ASSERT_FALSE(other.ok()) << key;
    EXPECT_EQ(other.error().display(), "Command " + key + " is not allowed for window other");
    EXPECT_FALSE(authorize(authority(), key, "main", false).ok()) << key;
  }
  // A command that needs no grant is still bound to the main window and to local content; the
  // foreign call gets a message of its own that names no window.
  EXPECT_FALSE(authorize(authority(), "get_settings", "other", true).ok());
  const Status foreign = authorize(authority(), "get_settings", "main", false);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().display(), "Command get_settings may be called only from the launcher's own page");
}

TEST(PermissionsTest, TheHttpScopeIsTheTwoLoopbackOriginsAndTheBackEnd) {
  // Order counts in this comparison, and the loopback origins are tied to port 8080.
  EXPECT_EQ(authority().http_scope,
            (std::vector<std::string>{"http://localhost:8080/*", "http://127.0.0.1:8080/*", "https://backend.test/*"}));
}

}  // namespace
}  // namespace zl::config
