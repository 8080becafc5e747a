/*
 * Packs a change record into one string of NUL-ended fields and unpacks it on reading; both
 * directions walk the same field list, so its order is the stored format.
 */
#include "cli/change_spool.h"

#include <array>

namespace tw::cli {
namespace {

constexpr std::size_t kFields = 14;

std::array<std::string_view*, kFields> fieldsOf(ChangeRecord& record) {
    return {&record.action,   &record.path,      &record.from,      &record.folder,
            &record.name,     &record.extension, &record.directory, &record.periodFrom,
            &record.periodTo, &record.line,      &record.oldMode,   &record.newMode,
            &record.oldOwner, &record.newOwner};
}

}  // namespace

void ChangeSpool::changed(const ChangeRecord& record) {
    // fieldsOf needs a record it may write to; the copy duplicates the views, not their text.
    ChangeRecord copy = record;
    encoded_.clear();
    // A NUL cannot stand in a file name, a path or a timestamp, so it parts the fields.
    for (const std::string_view* field : fieldsOf(copy)) {
        encoded_.append(*field).push_back('\0');
    }
    records_.push_back(encoded_);
}

IoResult ChangeSpool::forEach(const std::function<void(const ChangeRecord&)>& visit) const {
    return records_.forEach([&visit](std::string_view encoded) {
        ChangeRecord record;
        for (std::string_view* field : fieldsOf(record)) {
            const std::size_t end = encoded.find('\0');
            *field = encoded.substr(0, end);
            // With no NUL left, the field has taken the rest, and the fields after it come out
            // empty.
            encoded.remove_prefix(end == std::string_view::npos ? encoded.size() : end + 1);
        }
        visit(record);
    });
}

}  // namespace tw::cli
