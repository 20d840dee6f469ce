/*
 * Sorts the jars of a player's build into those that can join the base pack and those that cannot,
 * the latter with a reason. Jars that fail on their own are dropped first; the rest are tested
 * against the ids and versions on offer, again and again, until a round removes none. The
 * survivors' paths become one loader argument. Alongside this, a jar can be moved out of the build
 * and the base pack's ids listed. Folder texts are trimmed and checked before file work, and jar
 * reading runs inside guarded, so its exceptions come back as errors.
 */
#include "commands/modcheck.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "commands/guarded.hpp"
#include "commands/path_text.hpp"
#include "core/modver/mod_folders.hpp"
#include "core/modver/mod_meta.hpp"
#include "core/modver/version_req.hpp"
#include "json/write.hpp"
#include "text.hpp"

namespace zl::commands {

namespace fs = std::filesystem;
using core::modver::ModKind;
using core::modver::ModMeta;
using core::modver::RequirementResult;

namespace {

constexpr std::string_view kNoBuildDir = "Не указана папка сборки.";
constexpr std::string_view kCheckInterrupted = "Проверка модов прервана: ";
constexpr std::string_view kBaseIdsInterrupted = "Не удалось прочитать моды Zarvo: ";
constexpr std::string_view kBadModFile = "Некорректное имя файла мода.";
constexpr std::string_view kModGone = "Этого мода уже нет в сборке.";
constexpr std::string_view kDisabledFolder = "mods-disabled";
constexpr std::string_view kAddModsPrefix = "-Dfabric.addMods=";
// The loader's property separates paths with ":", so a path holding one
// would split and break the game's start.
constexpr std::string_view kColonInPath = "Путь к моду содержит «:» — такой мод нельзя подключить.";
// The game runs on the Java the launcher gives it.
constexpr std::string_view kProvidedJava = "21";

// Keeps the outcome of the read even when it failed, so an unreadable jar still gets its own entry
// among the problems.
struct UserJar {
  fs::path path;
  std::string file;
  Result<ModMeta> read;
};

struct Accepted {
  std::string file;
  ModMeta meta;
};

// The version on offer under one id. The origin flag does not affect matching; it only picks the
// wording when a mod is incompatible with it.
struct Provided {
  std::string version;
  bool from_base = true;
};

std::string mod_name(const ModMeta& meta, const std::string& file) { return meta.name.empty() ? file : meta.name; }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

// Jars that cannot be read or are not Fabric mods are left out without a report, so they neither
// provide ids nor make a player's jar a duplicate.
std::vector<ModMeta> read_base_pack(const std::string& base_dir) {
  std::vector<ModMeta> base;
  for (const auto& jar : core::modver::list_jars(fs::path(base_dir) / "mods")) {
    auto meta = core::modver::read_mod_meta(jar);
    if (meta.ok() && meta->kind == ModKind::Fabric) base.push_back(std::move(meta).value());
  }
  return base;
}

// Judges a jar without regard to its dependencies; no value means it is accepted for the sweeps.
// The order matters: the metadata may be used only once the read has succeeded, and ids are
// compared only for Fabric mods. The duplicate flag is set just for a copy of something in the
// base pack, not for a second copy within the build.
std::optional<std::string> first_pass_reason(const UserJar& jar, const std::map<std::string, const ModMeta*>& base_ids,
                                             const std::vector<Accepted>& accepted, bool& duplicate) {
  duplicate = false;
  if (!jar.read.ok()) return fmt::format("Файл повреждён или не читается: {}", jar.read.error().display());
  const ModMeta& meta = *jar.read;
  switch (meta.kind) {
    case ModKind::Quilt: return "Мод для Quilt — с Fabric-сборкой Zarvo не работает.";
    case ModKind::Forge: return "Мод для Forge/NeoForge — с Fabric-сборкой Zarvo не работает.";
    case ModKind::NoMetadata: return "Это не мод Fabric (в архиве нет fabric.mod.json).";
    case ModKind::Fabric: break;
  }
  if (auto it = base_ids.find(meta.id); it != base_ids.end()) {
    duplicate = true;
    return fmt::format("Уже есть в сборке Zarvo ({} {}) — лишняя копия, будет использована версия Zarvo.",
                       it->second->name, it->second->version);
  }
  // Only jars accepted earlier are compared, so of two jars with the same id the first in list
  // order stays and the second is reported.
  for (const auto& a : accepted) {
    if (a.meta.id == meta.id) return fmt::format("Дубликат: этот мод уже есть в сборке ({}).", a.file);
  }
  if (utf8_lossy(jar.path.native()).find(':') != std::string::npos) return std::string(kColonInPath);
  return std::nullopt;
}

// Builds the table of id to version that dependencies are looked up in. The base pack's own ids
// and provided ids are assigned outright, while nested mods and everything from the build only
// fill gaps. If the base pack offers "lib" 2.0 and a player's jar provides "lib" 3.0, the entry
// stays 2.0. A provided id carries the version of the mod providing it, a nested mod its own.
std::map<std::string, Provided> provided_versions(const std::vector<ModMeta>& base, const std::vector<Accepted>& accepted,
                                                  const std::string& minecraft, const std::string& loader_version) {
  std::map<std::string, Provided> map;
  map["minecraft"] = {minecraft, true};
  map["fabricloader"] = {loader_version, true};
  map["java"] = {std::string(kProvidedJava), true};
  for (const auto& mod : base) {
    map[mod.id] = {mod.version, true};
    for (const auto& p : mod.provides) map[p] = {mod.version, true};
    for (const auto& n : mod.nested) map.try_emplace(n.id, Provided{n.version, true});
  }
  for (const auto& a : accepted) {
    map.try_emplace(a.meta.id, Provided{a.meta.version, false});
    for (const auto& p : a.meta.provides) map.try_emplace(p, Provided{a.meta.version, false});
    for (const auto& n : a.meta.nested) map.try_emplace(n.id, Provided{n.version, false});
  }
  return map;
}

// Words a version mismatch; the requirements are alternatives, so ">=1.20" and "1.19.4" read as
// ">=1.20 или 1.19.4". The three platform ids get their own sentences, since they are not mods the
// player could swap.
std::string dependency_reason(const core::modver::ModDependency& dep, const std::string& present,
                              const std::string& minecraft, const std::string& loader_version) {
  const std::string wanted = joined(dep.requirements, " или ");
  if (dep.id == "java") return fmt::format("Нужна другая версия Java ({}).", wanted);
  if (dep.id == "fabricloader") return fmt::format("Нужен другой Fabric Loader ({}, у Zarvo {}).", wanted, loader_version);
  if (dep.id == "minecraft") {
    return fmt::format("Сделан для другой версии Minecraft (нужна {}, у Zarvo {}).", wanted, minecraft);
  }
  return fmt::format("Нужна другая версия «{}» ({}, есть {}).", dep.id, wanted, present);
}

// Finds the first thing that keeps a mod out, given what is on offer in this round: a missing or
// mismatched dependency, then a conflict the mod declares, then one a base mod declares against
// it. No value means it may stay for now.
std::optional<std::string> sweep_reason(const ModMeta& mod, const std::map<std::string, Provided>& provided,
                                        const std::vector<ModMeta>& base, const std::string& minecraft,
                                        const std::string& loader_version) {
  for (const auto& dep : mod.depends) {
    auto it = provided.find(dep.id);
    if (it == provided.end()) {
      return fmt::format("Не хватает зависимости «{}» — её нет ни в Zarvo, ни в вашей сборке.", dep.id);
    }
    // Only a definite mismatch rejects; the conflict tests below likewise need a definite match. A
    // version that gives neither result therefore does not exclude a mod.
    if (core::modver::version_matches(it->second.version, dep.requirements) == RequirementResult::NoMatch) {
      return dependency_reason(dep, it->second.version, minecraft, loader_version);
    }
  }
  for (const auto& broken : mod.breaks) {
    auto it = provided.find(broken.id);
    // A conflict with something that is not on offer has no effect, unlike a missing dependency.
    if (it == provided.end()) continue;
    if (core::modver::version_matches(it->second.version, broken.requirements) == RequirementResult::Match) {
      return fmt::format("Несовместим с модом «{}» {}.", broken.id,
                         it->second.from_base ? "из сборки Zarvo" : "из вашей сборки");
    }
  }
  // The reverse direction: a base mod may name this mod by its id or by an id it provides, and in
  // both cases the mod's own version is compared.
  for (const auto& base_mod : base) {
    for (const auto& broken : base_mod.breaks) {
      const bool concerns = broken.id == mod.id ||
                            std::find(mod.provides.begin(), mod.provides.end(), broken.id) != mod.provides.end();
      if (concerns && core::modver::version_matches(mod.version, broken.requirements) == RequirementResult::Match) {
        return fmt::format("Мод «{}» из сборки Zarvo с ним несовместим.", base_mod.name);
      }
    }
  }
  return std::nullopt;
}

// Does the whole check once the folder texts have been accepted. The base list must stay unchanged
// after the id map is built, because the map points into it. Jars, accepted mods and the resulting
// lists all keep the order in which the folder was listed.
ModCheckResult run_check(const std::string& base_dir, const std::string& build_dir, const std::string& minecraft_arg,
                         const std::string& loader_arg) {
  const std::string minecraft(trim_unicode(minecraft_arg));
  const std::string loader_version(trim_unicode(loader_arg));

  const std::vector<ModMeta> base = read_base_pack(base_dir);
  std::map<std::string, const ModMeta*> base_ids;
  for (const auto& mod : base) {
    base_ids[mod.id] = &mod;
    // Provided ids count as taken too, so a player's jar whose id a base mod provides is reported
    // as a duplicate of that mod.
    for (const auto& p : mod.provides) base_ids[p] = &mod;
  }

  std::vector<UserJar> user;
  for (auto& jar : core::modver::list_jars(core::modver::resolve_mods_dir(build_dir))) {
    // The name and metadata are taken first, because the path is moved into the entry afterwards.
    std::string file = utf8_lossy(jar.filename().native());
    auto read = core::modver::read_mod_meta(jar);
    user.push_back({std::move(jar), std::move(file), std::move(read)});
  }

  ModCheckResult result;
  std::vector<Accepted> accepted;
  for (const auto& jar : user) {
    bool duplicate = false;
    if (auto reason = first_pass_reason(jar, base_ids, accepted, duplicate)) {
      // The name from the metadata is used for Fabric mods only; other jars are shown by their
      // file name.
      const std::string name = jar.read.ok() && jar.read->kind == ModKind::Fabric ? mod_name(*jar.read, jar.file)
                                                                                 : jar.file;
      result.problems.push_back({jar.file, name, std::move(*reason), duplicate});
      continue;
    }
    accepted.push_back({jar.file, *jar.read});
  }

  // Every sweep starts afresh, so a mod removed no longer provides anything.
  for (bool removed = true; removed;) {
    removed = false;
    const auto provided = provided_versions(base, accepted, minecraft, loader_version);
    for (size_t i = 0; i < accepted.size(); ++i) {
      auto reason = sweep_reason(accepted[i].meta, provided, base, minecraft, loader_version);
      if (!reason) continue;
      result.problems.push_back({accepted[i].file, mod_name(accepted[i].meta, accepted[i].file), std::move(*reason), false});
      accepted.erase(accepted.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      // Erasing shifts the indexes and leaves the table out of date, so the round stops at its
      // first removal.
      break;
    }
  }

  std::vector<std::string> paths;
  for (const auto& a : accepted) result.compatible.push_back(a.file);
  for (const auto& jar : user) {
    if (std::find(result.compatible.begin(), result.compatible.end(), jar.file) != result.compatible.end()) {
      paths.push_back(utf8_lossy(jar.path.native()));
    }
  }
  // Jars /m/a.jar and /m/b.jar give "-Dfabric.addMods=/m/a.jar:/m/b.jar". With no compatible jar
  // the argument stays unset rather than becoming an empty list.
  if (!paths.empty()) result.addModsArg = std::string(kAddModsPrefix) + joined(paths, ":");
  return result;
}

}  // namespace

Result<ModCheckResult> check_build_mods(const std::string& base_dir, const std::string& build_dir,
                                        const std::string& minecraft, const std::string& loader_version) {
  const std::string base(trim_unicode(base_dir));
  const std::string build(trim_unicode(build_dir));
  if (build.empty()) return LauncherError::message(std::string(kNoBuildDir));
  ZL_CHECK(check_path_text(build));
  ZL_CHECK(check_path_text(base));
  // The lambda names its return type because guarded returns the same type, and its error has to
  // convert to it.
  return guarded(kCheckInterrupted, [&]() -> Result<ModCheckResult> {
    return run_check(base, build, minecraft, loader_version);
  });
}

Status disable_build_mod(const std::string& build_dir, const std::string& file_arg) {
  const std::string file(trim_unicode(file_arg));
  // A NUL would end the name early: the move would take another file.
  if (file.empty() || file.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      file.find("..") != std::string::npos) {
    return LauncherError::message(std::string(kBadModFile));
  }
  const std::string build(trim_unicode(build_dir));
  // A blank folder would name "mods" in the working folder.
  if (build.empty()) return LauncherError::message(std::string(kNoBuildDir));
  ZL_CHECK(check_path_text(build));
  const fs::path mods = core::modver::resolve_mods_dir(build);
  const fs::path source = mods / file;
  std::error_code ec;
  // A failed lookup also gives false here, so it is reported as a mod that is gone.
  if (!fs::is_regular_file(source, ec)) return LauncherError::message(std::string(kModGone));
  const fs::path parent = mods.parent_path();
  // For /b/mods the target is /b/mods-disabled, outside the folder that the check lists.
  const fs::path disabled = (parent.empty() ? mods : parent) / kDisabledFolder;
  fs::create_directories(disabled, ec);
  if (ec) return LauncherError::from_error_code(ec);
  // A file of the same name already in the target folder is replaced by the rename.
  fs::rename(source, disabled / file, ec);
  if (ec) return LauncherError::from_error_code(ec);
  return ok_status();
}

Result<std::vector<std::string>> base_mod_ids(const std::string& base_dir) {
  const std::string base(trim_unicode(base_dir));
  ZL_CHECK(check_path_text(base));
  return guarded(kBaseIdsInterrupted, [&]() -> Result<std::vector<std::string>> {
    std::vector<std::string> ids;
    for (const auto& mod : read_base_pack(base)) {
      ids.push_back(mod.id);
      ids.insert(ids.end(), mod.provides.begin(), mod.provides.end());
    }
    std::sort(ids.begin(), ids.end());
    // Only neighbouring repeats are removed, hence the sort before it: b, a, b becomes a, b, b and
    // then a, b.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  });
}

Result<nlohmann::ordered_json> check_build_mods_command(const std::string& base_dir, const std::string& build_dir,
                                                        const std::string& minecraft,
                                                        const std::string& loader_version) {
  // A failed check returns its error from here, so only a finished result is turned into JSON.
  ZL_TRY(const ModCheckResult result, check_build_mods(base_dir, build_dir, minecraft, loader_version));
  return json::to_json(result);
}

Result<nlohmann::ordered_json> base_mod_ids_command(const std::string& base_dir) {
  ZL_TRY(const auto ids, base_mod_ids(base_dir));
  return json::to_json(ids);
}

}  // namespace zl::commands
