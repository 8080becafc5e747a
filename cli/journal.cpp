#include "cli/journal.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/machine_time.h"
#include "platform/journal_stream.h"

namespace tw::cli {
namespace {

// Where journald takes native entries.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

}  // namespace

bool outputIsJournal() {
    return isJournalStream(STDOUT_FILENO);
}

std::optional<std::string> journalMissing() {
    // libsystemd drops an entry quietly when no journald listens, as syslog() does; here the
    // user asked for the entries, so a missing journal is said.
    struct stat socket {};
    if (::stat(kJournalSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        return std::string("no journal is running: ") + kJournalSocket + " is missing";
    }
    return std::nullopt;
}

std::optional<std::string> sendToJournal(const ChangeRecord& record) {
    // Each field as NAME=value in a string of its own; libsystemd sends values that hold a
    // line break in its binary form, so any bytes pass.
    std::vector<std::string> fields;
    const auto add = [&fields](std::string_view name, std::string_view value) {
        fields.emplace_back(name).append("=").append(value);
    };
    add("MESSAGE", record.line);
    add("MESSAGE_ID", kChangeMessageId);
    add("PRIORITY", "6");  // info
    add("SYSLOG_IDENTIFIER", "treewarden-cli");
    add("TREEWARDEN_ACTION", record.action);
    add("TREEWARDEN_PATH", record.path);
    if (!record.from.empty()) {
        add("TREEWARDEN_FROM", record.from);
    }
    add("TREEWARDEN_FOLDER", record.folder);
    add("TREEWARDEN_NAME", record.name);
    add("TREEWARDEN_EXTENSION", record.extension);
    add("TREEWARDEN_DIRECTORY", record.directory);
    for (const auto& [name, text] : {std::pair{"TREEWARDEN_PERIOD_FROM", record.periodFrom},
                                     std::pair{"TREEWARDEN_PERIOD_TO", record.periodTo}}) {
        if (const std::optional<std::string> time = machineTime(text)) {
            add(name, *time);
        }
    }
    if (!record.oldMode.empty() || !record.newMode.empty()) {
        add("TREEWARDEN_OLD_MODE", record.oldMode);
        add("TREEWARDEN_NEW_MODE", record.newMode);
    }
    if (!record.oldOwner.empty() || !record.newOwner.empty()) {
        add("TREEWARDEN_OLD_OWNER", record.oldOwner);
        add("TREEWARDEN_NEW_OWNER", record.newOwner);
    }
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (std::string& field : fields) {
        parts.push_back({field.data(), field.size()});
    }
    const int sent = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    if (sent < 0) {
        return std::string(std::strerror(-sent));
    }
    return std::nullopt;
}

}  // namespace tw::cli
