// The shell's argument rules, one kind at a time, against every shape of payload.
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.hpp"

namespace zl::commands {
namespace {

enum class Kind { Text, OptionalText, OptionalU32, Record };

constexpr const char* kCommand = "some_command";

// What one kind took from the payload under the key "k": "absent", "=value"
// or the refusal text.
std::string outcome(Kind kind, const InvokePayload& payload) {
  const CallArguments args(kCommand, payload);
  auto describe = [](const auto& taken, auto&& show) -> std::string {
    if (auto* refused = std::get_if<ArgumentError>(&taken)) return refused->text;
    return show(std::get<0>(taken));
  };
  switch (kind) {
    case Kind::Text:
      return describe(args.text("k"), [](const std::string& v) { return "=" + v; });
    case Kind::OptionalText:
      return describe(args.optional_text("k"),
                      [](const std::optional<std::string>& v) { return v ? "=" + *v : std::string("absent"); });
    case Kind::OptionalU32:
      return describe(args.optional_u32("k"), [](const std::optional<uint32_t>& v) {
        return v ? "=" + std::to_string(*v) : std::string("absent");
      });
    case Kind::Record:
      return describe(args.record<Settings>("k", settings_from_value),
                      [](const Settings& s) { return "=ramMb " + std::to_string(s.ramMb); });
  }
  return {};
}

std::string refused(const std::string& reason) {
  return "invalid args `k` for command `some_command`: " + reason;
}

const std::string kMissing = refused("command some_command missing required key k");
const std::string kBytes =
    refused("command some_command expected a value for key k but the IPC call used a bytes payload");

// The value of "k" nested one level past the reader's limit of 128 (the
// payload object is the first level); then the same under another key.
const std::string kTooDeep = R"({"k":)" + std::string(128, '[') + std::string(128, ']') + "}";
const std::string kTooDeepElsewhere = R"({"k":"x","other":)" + std::string(128, '[') + std::string(128, ']') + "}";
const std::string kTooDeepRefusal = refused("nesting deeper than 128 levels at line 1 column 133");

struct Case {
  const char* payload;  // JSON text; nullptr for a byte payload
  Kind kind;
  std::string expected;
};

TEST(CommandArgumentsTest, EveryKindAgainstEveryShapeOfPayload) {
  const std::vector<Case> cases = {
      // Present and well typed.
      {R"({"k":"a b"})", Kind::Text, "=a b"},
      {R"({"k":""})", Kind::Text, "="},
      {R"({"k":"x"})", Kind::OptionalText, "=x"},
      {R"({"k":4294967295})", Kind::OptionalU32, "=4294967295"},
      {R"({"k":0})", Kind::OptionalU32, "=0"},
      {R"({"k":{"ramMb":2048}})", Kind::Record, "=ramMb 2048"},
      {R"({"k":{}})", Kind::Record, "=ramMb 4096"},  // missing keys take the defaults
      // Missing key.
      {R"({"other":"x"})", Kind::Text, kMissing},
      {R"({})", Kind::OptionalText, "absent"},
      {R"({})", Kind::OptionalU32, "absent"},
      {R"({})", Kind::Record, kMissing},
      // Null.
      {R"({"k":null})", Kind::Text, refused("invalid type: null, expected a string")},
      {R"({"k":null})", Kind::OptionalText, "absent"},
      {R"({"k":null})", Kind::OptionalU32, "absent"},
      {R"({"k":null})", Kind::Record, refused("invalid type: null, expected struct Settings at line 1 column 4")},
      // Wrong type.
      {R"({"k":5})", Kind::Text, refused("invalid type: integer `5`, expected a string")},
      {R"({"k":["a"]})", Kind::Text, refused("invalid type: sequence, expected a string")},
      {R"({"k":true})", Kind::OptionalText, refused("invalid type: boolean `true`, expected a string")},
      {R"({"k":"7"})", Kind::OptionalU32, refused(R"(invalid type: string "7", expected u32)")},
      {R"({"k":1.5})", Kind::OptionalU32, refused("invalid type: floating point `1.5`, expected u32")},
      {R"({"k":-1})", Kind::OptionalU32, refused("invalid value: integer `-1`, expected u32")},
      {R"({"k":4294967296})", Kind::OptionalU32, refused("invalid value: integer `4294967296`, expected u32")},
      {R"({"k":"x"})", Kind::Record, refused(R"(invalid type: string "x", expected struct Settings at line 1 column 3)")},
      {R"({"k":{"ramMb":"1"}})", Kind::Record,
       refused(R"(invalid type: string "1", expected u32 at line 1 column 12)")},
      // A key given twice inside a record is caught; at the top level the later one counts.
      {R"({"k":{"ramMb":1,"ramMb":2}})", Kind::Record, refused("duplicate field `ramMb` at line 1 column 18")},
      {R"({"k":"first","k":"second"})", Kind::Text, "=second"},
      {R"({"\u006b":"escaped key"})", Kind::Text, "=escaped key"},
      // A payload that is not an object has no keys.
      {R"(["k"])", Kind::Text, kMissing},
      {R"("k")", Kind::Record, kMissing},
      {"null", Kind::OptionalText, "absent"},
      {"7", Kind::OptionalU32, "absent"},
      // An object that does not read says why, for every key: nested past the
      // depth limit, or not JSON at all.
      {"{not json", Kind::Text, refused("expected a key in double quotes at line 1 column 2")},
      {kTooDeep.c_str(), Kind::Text, kTooDeepRefusal},
      {kTooDeep.c_str(), Kind::OptionalText, kTooDeepRefusal},
      {kTooDeep.c_str(), Kind::OptionalU32, kTooDeepRefusal},
      {kTooDeep.c_str(), Kind::Record, kTooDeepRefusal},
      {kTooDeepElsewhere.c_str(), Kind::Text, refused("nesting deeper than 128 levels at line 1 column 145")},
      // A byte payload has no keyed values, not even optional ones.
      {nullptr, Kind::Text, kBytes},
      {nullptr, Kind::OptionalText, kBytes},
      {nullptr, Kind::OptionalU32, kBytes},
      {nullptr, Kind::Record, kBytes},
  };
  for (const Case& c : cases) {
    const InvokePayload payload = c.payload ? InvokePayload::from_json(c.payload)
                                            : InvokePayload::from_bytes({'{', '}'});
    EXPECT_EQ(outcome(c.kind, payload), c.expected)
        << (c.payload ? c.payload : "<bytes>") << " kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace zl::commands
