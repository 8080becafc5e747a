#include "cli/left_at_exit.h"

#include <atomic>

namespace tw::cli {
namespace {

struct LeftLists {
    EntryList List1;
    EntryList List2;
};

// Never deleted once the last check has left its lists here: the process ends with them.
std::atomic<LeftLists*> left{nullptr};

}  // namespace

void leaveListsToExit(Monitor& monitor) {
    delete left.exchange(new LeftLists{std::move(monitor.List1), std::move(monitor.List2)});
}

}  // namespace tw::cli
