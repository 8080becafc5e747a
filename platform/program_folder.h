#pragma once

#include <string>

namespace tw {

// The folder that keeps the data files, with "/" appended: the folder of the executable, or,
// when that folder is not writable (an installed binary), the per-user data folder
// $XDG_DATA_HOME/Treewarden/ (default ~/.local/share/Treewarden/), created when missing.
std::string programFolder();

// The same rule for a given executable folder; `programFolder()` passes its own.
std::string programFolderFor(const std::string& executableFolder);

}  // namespace tw
