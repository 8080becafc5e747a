#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::cli {

// A timestamp text of the report ("18/12/2026 10:00", local time) as scripts take a time:
// RFC 3339 in UTC, "2026-12-18T09:00:00Z". UTC rather than a local offset, since jq's
// fromdateiso8601 reads only that form, the text sorts as the times do, and the entries of
// machines in other zones (the journal gathers them) compare as they stand. Nothing when
// `text` is not a timestamp text. In the hour that a change back from summer time repeats,
// the text names two moments; the system's mktime chooses one of them.
std::optional<std::string> machineTime(std::string_view text);

}  // namespace tw::cli
