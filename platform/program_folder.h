#pragma once

#include <span>
#include <string>
#include <vector>

namespace tw {

// The folder that keeps the data files, with "/" appended: the per-user data folder
// $XDG_DATA_HOME/Treewarden/ (an absolute XDG_DATA_HOME only), else
// ~/.local/share/Treewarden/, wherever the executable is. Nothing is created here.
std::string programFolder();

// The folder of the user's settings, with "/" appended: $XDG_CONFIG_HOME/Treewarden/ (an
// absolute XDG_CONFIG_HOME only), else ~/.config/Treewarden/. Nothing is created here.
std::string settingsFolder();

// The folder of the running executable, with "/" appended; empty when it cannot be told.
std::string executableFolder();

// Moves the data files that an older version kept beside its executable, in `oldFolder`,
// into `dataFolder`: the files of `names` (the snapshot, the report, the start flag and the
// hidden records beside them; regular files only, never through a link), and no other file
// however it is named. When `dataFolder` holds data files already, they are newer and stay:
// the old ones go into a new folder "older-N" inside it instead. Answers the lines that tell
// what happened (none when there was nothing to move), for standard error.
std::vector<std::string> moveOldDataFiles(const std::string& oldFolder,
                                          const std::string& dataFolder,
                                          std::span<const std::string> names);

}  // namespace tw
