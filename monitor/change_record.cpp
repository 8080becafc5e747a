/*
 * Flattens one precise change into the text record that observers take, and hands it over at once.
 */
#include "monitor/change_record.h"

namespace tw {

void observePreciseChange(ChangeObserver& observer, const PreciseChange& change,
                          std::string_view directory, std::string_view periodFrom,
                          std::string_view periodTo) {
    // The record holds only views, so these named strings must live until changed() returns. Both
    // modes stay empty for any action but Permissions.
    const std::string line = notificationLine(change);
    const bool permissions = change.action == PreciseAction::Permissions;
    const std::string oldMode = permissions ? permissionBitsText(change.oldMode) : std::string();
    const std::string newMode = permissions ? permissionBitsText(change.newMode) : std::string();
    observer.changed({actionWord(change.action), change.path, change.fromPath, change.folder(),
                      change.name(), change.extension(), directory, periodFrom, periodTo, line,
                      oldMode, newMode});
}

}  // namespace tw
