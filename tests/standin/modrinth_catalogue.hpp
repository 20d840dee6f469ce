// The made-up Modrinth projects `zl-standin` lists: a few mods, shader packs
// and resource packs, each with versions for the demo game and 1.20.1 whose
// files are real archives (mods are Fabric jars with their fabric.mod.json).
#pragma once

#include <vector>

#include "standin/modrinth.hpp"

namespace zl::standin {

std::vector<ModrinthProject> made_up_projects();

}  // namespace zl::standin
