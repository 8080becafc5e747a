#pragma once

#include <string>
#include <string_view>

#include "monitor/precise/precise_files.h"
#include "monitor/precise/precise_snapshot.h"

namespace tw::test {

// The bytes of a precise snapshot of `files` (sorted) as version 3 of the format wrote it,
// before files had digests: what a data folder of an older Treewarden holds.
std::string preciseSnapshotVersion3(std::string_view directory,
                                    const SnapshotGeneration& generation,
                                    const TrackedFiles& files);

}  // namespace tw::test
