// The launch request as the page sends it: every shape it may take, and the
// refusal the page sees for each bad one.
#include "core/launch/launch_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/arguments.hpp"

namespace zl {
namespace {

// Has no braces, so `with` can add keys before closing the object. Its length is part of the
// expected columns: with the opening brace it takes 108 characters, so any edit here shifts the
// positions in the refusals built on it.
constexpr const char* kBase =
    R"("clientDir":"","minecraft":"1.21.1","loader":{"type":"fabric"},"ramMb":4096,"username":"Steve","uuid":"u-1")";

std::string with(const std::string& extra) { return std::string("{") + kBase + extra + "}"; }

// The request read the way the dispatcher reads `options`: "ok" or the refusal text.
std::string take(const std::string& options_text, LaunchOptions* out = nullptr) {
  // The options are wrapped as the page's payload would be, yet the expected columns count from
  // the start of the options text and not from this outer brace.
  const auto payload = InvokePayload::from_json("{\"options\":" + options_text + "}");
  const commands::CallArguments args("launch_minecraft", payload);
  auto taken = args.record<LaunchOptions>("options", &json::read<LaunchOptions>);
  if (auto* refused = std::get_if<commands::ArgumentError>(&taken)) return refused->text;
  // The refusal case has already returned, so the variant holds the record. Assigning it whole
  // also clears values left from an earlier call, which lets a test reuse one variable.
  if (out) *out = std::get<0>(taken);
  return "ok";
}

// The fixed prefix names the argument and the command, and has to match the names passed in
// `take`.
std::string refused(const std::string& reason) {
  return "invalid args `options` for command `launch_minecraft`: " + reason;
}

TEST(LaunchRequestTest, RefusalsNameTheFirstFault) {
  struct Case {
    std::string options;
    std::string expected;
  };
  // Columns point at the last character of what was refused. For the port 70000 the comma is
  // column 109, the key ends at 121, and the digits fill 123 to 127. A duplicate is reported at
  // the end of the second key, before its value, and a missing field at the closing brace of the
  // object that lacks it. When several fields are missing, only one is named: `{"minecraft":"1"}`
  // reports `clientDir`.
  const std::vector<Case> cases = {
      {R"({"clientDir":"","minecraft":"1","loader":{"type":"vanilla"},"ramMb":1,"uuid":"u"})",
       refused("missing field `username` at line 1 column 81")},
      {R"({"clientDir":"","loader":{"type":"vanilla"},"ramMb":1,"username":"S"})",
       refused("missing field `minecraft` at line 1 column 69")},
      {R"({"minecraft":"1"})", refused("missing field `clientDir` at line 1 column 17")},
      {R"({"clientDir":"","minecraft":"1","ramMb":1,"username":"S","uuid":"u"})",
       refused("missing field `loader` at line 1 column 68")},
      {with(R"(,"serverPort":70000)"), refused("invalid value: integer `70000`, expected u16 at line 1 column 127")},
      {with(R"(,"serverPort":-1)"), refused("invalid value: integer `-1`, expected u16 at line 1 column 124")},
      {with(R"(,"ramMb":1)"), refused("duplicate field `ramMb` at line 1 column 116")},
      {with(R"(,"fullscreen":"yes")"),
       refused("invalid type: string \"yes\", expected a boolean at line 1 column 127")},
      {R"({"clientDir":"","minecraft":"1","loader":{"type":"Fabric"},"ramMb":1,"username":"S","uuid":"u"})",
       refused("unknown variant `Fabric`, expected one of `vanilla`, `fabric`, `forge`, `neoforge`, `quilt` at line 1 "
               "column 57")},
      {R"({"clientDir":"","minecraft":"1","loader":{"type":3},"ramMb":1,"username":"S","uuid":"u"})",
       refused("invalid type: integer `3`, expected enum LoaderKind at line 1 column 50")},
      {R"({"clientDir":"","minecraft":"1","loader":{"version":"1"},"ramMb":1,"username":"S","uuid":"u"})",
       refused("missing field `type` at line 1 column 56")},
      {R"({"clientDir":"","minecraft":"1","loader":{"type":"forge","type":"forge"},"ramMb":1,"username":"S","uuid":"u"})",
       refused("duplicate field `type` at line 1 column 63")},
      {with(R"(,"extraJvmArgs":null)"), refused("invalid type: null, expected a sequence at line 1 column 128")},
  };
  for (const Case& c : cases) EXPECT_EQ(take(c.options), c.expected) << c.options;
}

TEST(LaunchRequestTest, ReadsEveryFormOfTheLoaderAndTheOptionalKeys) {
  struct Case {
    std::string loader;
    LoaderKind kind;
    std::optional<std::string> version;
  };
  // The kind may be a plain string or an object with the name as key and null as value. A null
  // version reads like an absent one, and the unknown key `later` is skipped.
  const std::vector<Case> cases = {
      {R"({"type":"fabric"})", LoaderKind::Fabric, std::nullopt},
      {R"({"type":"quilt","version":null})", LoaderKind::Quilt, std::nullopt},
      {R"({"type":{"fabric":null}})", LoaderKind::Fabric, std::nullopt},
      {R"({"type":"neoforge","version":"21.1.5","later":1})", LoaderKind::NeoForge, "21.1.5"},
      {R"({"type":"vanilla"})", LoaderKind::Vanilla, std::nullopt},
  };
  for (const Case& c : cases) {
    LaunchOptions read;
    // A blank client directory and 512 MB are accepted, so reading checks shapes and types and
    // leaves such values as they are.
    const std::string text = R"({"clientDir":" ","minecraft":"1.20.1","loader":)" + c.loader +
                             R"(,"ramMb":512,"username":"Steve","uuid":"u"})";
    ASSERT_EQ(take(text, &read), "ok") << c.loader;
    EXPECT_EQ(read.loader.type, c.kind) << c.loader;
    EXPECT_EQ(read.loader.version, c.version) << c.loader;
  }

  LaunchOptions read;
  // Null stands for "not given" in these optional fields, unlike `extraJvmArgs`, where the
  // refusals above expect an error. The unknown key is skipped together with its nested value.
  ASSERT_EQ(take(with(R"(,"javaPath":null,"userType":null,"serverHost":null,"futureOption":[1,{"a":2}])"), &read),
            "ok");
  EXPECT_FALSE(read.javaPath || read.userType || read.serverHost || read.serverPort);
  EXPECT_EQ(read.accessToken, "");
  EXPECT_FALSE(read.autoConnect || read.fullscreen);
  EXPECT_TRUE(read.extraJvmArgs.empty());

  ASSERT_EQ(take(with(R"(,"serverHost":"play.example","serverPort":25570,"autoConnect":true,)"
                      R"("extraJvmArgs":["-Da=b c"],"accessToken":"t")"),
                 &read),
            "ok");
  EXPECT_EQ(read.serverPort, 25570);
  // An argument with a blank inside stays one element, since nothing splits it while reading.
  EXPECT_EQ(read.extraJvmArgs, std::vector<std::string>{"-Da=b c"});
  EXPECT_EQ(read.ramMb, 4096u);
}

}  // namespace
}  // namespace zl
