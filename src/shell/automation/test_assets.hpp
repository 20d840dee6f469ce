// Aids for the window tests in automation builds: a page with one hashed and
// one unhashed inline script, a page with a title bar that drags the window,
// and a recorder of security policy violations.
#pragma once

#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace zl::shell {

// Pages under "/zl-test/" (hashed.html, frame.html); layered over the front end.
config::AssetTable test_assets();

// A document-start script that collects every securitypolicyviolation event in
// window.__zlTest.violations as {directive, blocked}.
std::string_view violation_recorder_script();

// "'sha256-…'" of `script`, the policy's form of an inline script's hash.
std::string script_hash(std::string_view script);

}  // namespace zl::shell
