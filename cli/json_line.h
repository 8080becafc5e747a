#pragma once

#include <string>
#include <string_view>

#include "monitor/change_record.h"

namespace tw::cli {

// A change as one line of JSON, for scripts and jq:
//   {"action":"Moved","path":"Docs/sea.jpg","from":"Photos/sea.jpg","folder":"Docs",
//    "name":"sea.jpg","extension":"jpg","directory":"/home/me/Data",
//    "period":{"from":"2026-12-18T09:00:00Z","to":"2026-12-18T10:00:00Z"}}
// "from" only for moves and copies, "mode":{"from":"644","to":"755"} only for permission
// changes. The period's times as machineTime() gives them. No line end.
std::string jsonLine(const ChangeRecord& record);

// `text` as a JSON string, quotes included. Names may hold any bytes: what is UTF-8 stays as
// it is, and each byte that is not is written as an escape from \udc80 to \udcff, as Python's
// "surrogateescape" has it, so that os.fsencode(json.loads(...)["path"]) gives the bytes
// back. Quotes, backslashes and control characters are escaped.
std::string jsonString(std::string_view text);

}  // namespace tw::cli
