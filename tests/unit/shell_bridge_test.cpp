// The parts of the shell that need no window: the bridge's messages and
// texts, base64, the security policy, the asset lookup, plug-in arguments.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/assets.hpp"
#include "config/csp.hpp"
#include "shell/base64.hpp"
#include "shell/bridge.hpp"
#include "shell/plugins.hpp"

namespace zl::shell {
namespace {

using nlohmann::json;

// A message carries its arguments as JSON text, as base64 bytes or not at all, and the last reads
// as an empty object.
TEST(BridgeMessageTest, ReadsNameAndArgumentsAsSent) {
  // The argument text is passed on untouched, so a record's duplicate key
  // still reaches the strict reader.
  auto call = read_bridge_message(R"({"name":"save_settings","json":"{\"settings\":{\"a\":1,\"a\":2}}"})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "save_settings");
  EXPECT_FALSE(call->payload.is_bytes());
  EXPECT_EQ(call->payload.json, R"({"settings":{"a":1,"a":2}})");

  // The first four characters give 0, 1 and 254; the padded group after them gives the single byte
  // 255.
  auto bytes = read_bridge_message(R"({"name":"test_echo","bytes":"AAH+/w=="})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->payload.is_bytes());
  EXPECT_EQ(bytes->payload.bytes, (std::vector<std::uint8_t>{0, 1, 254, 255}));

  auto bare = read_bridge_message(R"({"name":"get_stats"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->payload.json, "{}");
}

// The rows fail at different depths: text that is not JSON, JSON that is not an object, a name
// that is missing or no string, and bytes that are no well-formed base64. AAH lacks its padding
// and A=AA has it in the middle.
TEST(BridgeMessageTest, RefusesMessagesItCannotRead) {
  const char* bad[] = {
      "", "not json", "[]", R"("name")", R"({})", R"({"name":5})", R"({"name":null,"json":"{}"})",
      R"({"name":"x","bytes":"AAH"})", R"({"name":"x","bytes":"A=AA"})", R"({"name":"x","bytes":3})",
  };
  for (const char* m : bad) EXPECT_FALSE(read_bridge_message(m).ok()) << m;
}

// The envelopes are parsed before they are compared, so key order and spacing are left open. The
// second argument must already be JSON text, which is why the error message comes with its own
// quotes.
TEST(BridgeMessageTest, EnvelopesCarryTheJsonUnchanged) {
  EXPECT_EQ(json::parse(answer_envelope(true, R"({"a":[1,null]})")), json({{"ok", true}, {"value", {{"a", {1, nullptr}}}}}));
  EXPECT_EQ(json::parse(answer_envelope(false, R"("Command x not found")")),
            json({{"ok", false}, {"error", "Command x not found"}}));
}

TEST(BridgeOriginTest, OnlyTheWindowsOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"zl://localhost/index.html", true},
      {"zl://localhost/", true},
      {"zl://localhost/assets/index.js?x=1", true},
      {"zl://localhost", false},
      {"zl://localhost.evil/index.html", false},
      {"zl://localhostx/", false},
      {"zl://127.0.0.1/", false},
      {"http://localhost/index.html", false},
      {"https://zl://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
  EXPECT_EQ(start_url("index.html"), "zl://localhost/index.html");
  // A path that already starts with a slash does not get a second one.
  EXPECT_EQ(start_url("/index.html"), "zl://localhost/index.html");
}

TEST(BridgeEventTest, ChannelsAndPayloadsAreCheckedBeforeTheyReachThePage) {
  for (const char* ok : {"launch://state", "mc://log", "sync://progress", "launcher://update", "a-b_c:d/e", "X9"}) {
    EXPECT_TRUE(check_event(ok, "{}").ok()) << ok;
  }
  // The last name is an accented letter in UTF-8: only ASCII letters count as letters here.
  for (const char* bad : {"", "launch state", "mc://log\n", "a'b", "a\"b", "a);alert(1", "\xc3\xa9"}) {
    const Status s = check_event(bad, "{}");
    EXPECT_FALSE(s.ok()) << bad;
  }
  EXPECT_EQ(check_event("bad name", "1").error().display(),
            "Event name \"bad name\" may contain only letters, digits and the characters -/:_");
  // The payload is evaluated as a literal: anything but JSON is refused.
  for (const char* payload : {"", "{", "1);alert(1", "undefined", "{'a':1}", "[1,]"}) {
    EXPECT_FALSE(check_event("mc://log", payload).ok()) << payload;
  }
  // A payload need not be an object; a bare null, number or string is JSON too.
  for (const char* payload : {"null", "0", "\"x\"", R"({"status":"running","message":null,"exitCode":-1})"}) {
    EXPECT_TRUE(check_event("mc://log", payload).ok()) << payload;
  }
  // The && makes the script do nothing in a page that has no __ZL__ object. The payload stands
  // unquoted, so the page receives a value and not a text to parse.
  EXPECT_EQ(event_dispatch_script("mc://log", R"({"line":"a"})"),
            R"(window.__ZL__&&window.__ZL__._dispatch("mc://log",{"line":"a"});)");
}

TEST(Base64Test, RoundTripsEveryTailLengthAndRefusesMalformedText) {
  std::vector<std::uint8_t> bytes;
  // Lengths 0 to 7 meet each remainder by three at least twice, so no padding, one sign and two
  // signs are all covered. The bytes run from 250 to 255 and then wrap to 0, which exercises high
  // bits as well as low.
  for (int n = 0; n < 8; ++n) {
    auto text = encode_base64(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(decode_base64(text), bytes) << text;
    bytes.push_back(static_cast<std::uint8_t>(250 + n));
  }
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'M'}), "TQ==");
  // Refused are lengths that are no multiple of four, padding that is too long or in the wrong
  // place, text after the padding, and blanks or line breaks.
  for (const char* bad : {"A", "AAA", "AA=A", "====", "A===", "AAAA=", "AA==AAAA", "AA A", "AA\nA"}) {
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
  }
}

TEST(PolicyTest, IsTheWindowsPolicyAndTakesScriptHashesOnlyInScriptSrc) {
  // The length pins the policy's text: a change that makes it longer or shorter must be matched
  // here.
  EXPECT_EQ(config::kContentSecurityPolicy.size(), 359u);
  const std::string base(config::kContentSecurityPolicy);
  EXPECT_EQ(config::policy_with_script_hashes(base, {}), base);
  const std::string hashed = config::policy_with_script_hashes(base, {"'sha256-AAA='", "'sha256-BBB='"});
  EXPECT_NE(hashed.find("; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src"), std::string::npos);
  // Each hash is 13 characters with its quotes and brings one blank before it, so two add 28.
  EXPECT_EQ(hashed.size(), base.size() + 28);
  // A directive whose name only contains the word is not the one.
  EXPECT_EQ(config::policy_with_script_hashes("script-src-elem 'none'; script-src 'self'", {"'h'"}),
            "script-src-elem 'none'; script-src 'self' 'h'");
}

// The extension is sought in the last part of the path only, so the dot in /assets.js/file does
// not count. It is compared with its case, so /INDEX.HTML gets the fallback type.
TEST(AssetsTest, ContentTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BHhEElOX.js", "text/javascript"},
      {"/assets/index-rychhCsX.css", "text/css"},
      {"/assets/zl-logo-BTdY1yCH.webp", "image/webp"},
      {"/assets/press-start-2p-latin-_wFEWmAB.woff2", "font/woff2"},
      {"/assets/x.png", "image/png"},
      {"/assets/noextension", "application/octet-stream"},
      {"/assets.js/file", "application/octet-stream"},
      {"/INDEX.HTML", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::content_type_for(c.path), c.type) << c.path;
  // Parameters may follow the type after a semicolon, but a longer word that merely begins with it
  // is another type.
  EXPECT_TRUE(config::is_html_type("text/html; charset=utf-8"));
  EXPECT_FALSE(config::is_html_type("text/htmlx"));
}

// Builds a table that holds one asset and can give all three answers: an error for /broken, an
// empty optional for a path it does not hold, and the asset itself. The lambdas capture by value,
// so the table does not depend on the arguments outliving this call.
config::AssetTable table_of(std::string path, std::string body, std::vector<std::string> page_hashes = {}) {
  config::AssetTable t;
  t.get = [path, body](std::string_view p) -> Result<std::optional<config::Asset>> {
    if (p == "/broken") return LauncherError::archive("corrupt stream");
    if (p != path) return std::optional<config::Asset>();
    return std::optional<config::Asset>(config::Asset{body, std::string(config::content_type_for(p))});
  };
  t.page_script_hashes = [path, page_hashes](std::string_view p) {
    return p == path ? page_hashes : std::vector<std::string>{};
  };
  return t;
}

TEST(AssetsTest, LayersServeTheTopFirstAndKeepEachOthersHashes) {
  auto top = table_of("/zl-test/page.html", "top", {"'top-hash'"});
  top.global_script_hashes = {"'top-global'"};
  auto base = table_of("/index.html", "base", {"'base-hash'"});
  base.global_script_hashes = {"'base-global'"};
  const auto layered = config::layered_assets(top, base);

  EXPECT_EQ((*layered.get("/zl-test/page.html"))->bytes, "top");
  EXPECT_EQ((*layered.get("/index.html"))->bytes, "base");
  // Absent and failed stay apart: a path neither layer holds is a successful answer with nothing
  // in it, while a failed read is an error.
  EXPECT_FALSE(layered.get("/nothing").value().has_value());
  EXPECT_FALSE(layered.get("/broken").ok()) << "a failed entry fails its request";
  // The global hashes of both layers come first, the base's before the top's, and then those of
  // the page itself. A page thus gets the other layer's global hashes, whichever layer serves it.
  EXPECT_EQ(config::script_hashes_for(layered, "/index.html"),
            (std::vector<std::string>{"'base-global'", "'top-global'", "'base-hash'"}));
  EXPECT_EQ(config::script_hashes_for(layered, "/zl-test/page.html"),
            (std::vector<std::string>{"'base-global'", "'top-global'", "'top-hash'"}));
}

// The responder is a default one, as these tests look only at how the name and payload are read.
Invocation call_with(std::string name, InvokePayload payload) {
  return Invocation{std::move(name), std::move(payload), Responder(), {}};
}

// A null counts as a missing key, not as a value of the wrong type, so n and event fail with
// different texts. Both texts repeat the command's name, which the arguments carry along from the
// call.
TEST(PluginArgsTest, MissingAndMistypedArgumentsGetTheShellsTexts) {
  const auto args = read_plugin_args(call_with("plugin:event|listen", InvokePayload::from_json(R"({"event":5,"n":null})")));
  EXPECT_EQ(string_arg(args, "event").error().display(),
            "invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(integer_arg(args, "n").error().display(),
            "invalid args `n` for command `plugin:event|listen`: command plugin:event|listen missing required key n");
  // Bytes and non-objects hold no keys.
  for (auto payload : {InvokePayload::from_bytes({1, 2}), InvokePayload::from_json("[1]"),
                       InvokePayload::from_json("not json")}) {
    // Arguments without keys are no error at this step; the failure shows only when a key is asked
    // for.
    const auto empty = read_plugin_args(call_with("plugin:event|emit", payload));
    EXPECT_TRUE(empty.object.empty());
    EXPECT_FALSE(string_arg(empty, "event").ok());
  }
  // Strings and numbers are described with their value, an object only by its kind.
  EXPECT_EQ(describe_json_value(json::parse(R"("x")")), R"(string "x")");
  EXPECT_EQ(describe_json_value(json::parse("1.5")), "floating point `1.5`");
  EXPECT_EQ(describe_json_value(json::parse("{}")), "map");
}

}  // namespace
}  // namespace zl::shell
