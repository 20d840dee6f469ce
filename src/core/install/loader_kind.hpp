// The kind of mod loader a launch or a client manifest names.
#pragma once

#include <string_view>

#include "json/record.hpp"

namespace zl {

enum class LoaderKind { Vanilla = 0, Fabric = 1, Forge = 2, NeoForge = 3, Quilt = 4 };

// Read from its word exactly ("fabric"), or from {"fabric": null}; written as the word.
constexpr auto describe_json(json::Tag<LoaderKind>) {
  using namespace json;
  return keywords<LoaderKind>("enum LoaderKind", keyword("vanilla", LoaderKind::Vanilla),
                              keyword("fabric", LoaderKind::Fabric), keyword("forge", LoaderKind::Forge),
                              keyword("neoforge", LoaderKind::NeoForge), keyword("quilt", LoaderKind::Quilt));
}

// The lower-case word the loader messages print: "vanilla", "fabric", "forge", "neoforge", "quilt".
constexpr std::string_view loader_kind_text(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Vanilla: return "vanilla";
    case LoaderKind::Fabric: return "fabric";
    case LoaderKind::Forge: return "forge";
    case LoaderKind::NeoForge: return "neoforge";
    case LoaderKind::Quilt: return "quilt";
  }
  return "vanilla";
}

}  // namespace zl
