#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "settings/settings_store.h"

namespace tw::cli {

// treewarden-cli config list | get KEY | set KEY VALUE | unset KEY, on the settings store the
// window reads and writes. `words` are those after "config"; KEY is GROUP/NAME. A refused
// value, an unknown key or a store that cannot be written is Trouble, told on stderr.
// `workingFolder` makes a relative path absolute (empty when it cannot be found).
ExitStatus runConfig(const std::vector<std::string>& words, SettingsStore& store,
                     const std::string& workingFolder, std::FILE* out = stdout);

}  // namespace tw::cli
