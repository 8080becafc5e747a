#include "cli/session.h"

#include <cstdio>
#include <cstdlib>

#include "cli/journal.h"
#include "cli/json_line.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "keyring/secret_service.h"
#include "monitor/cycle/unprinted_lines.h"
#include "notify/password_file.h"
#include "platform/diagnostics.h"
#include "settings/mail_settings_store.h"
#include "settings/settings_store.h"

namespace tw::cli {
namespace {

// The saved mail settings, with the password file of the command line, else of the
// settings, else the credential that systemd gives a unit (LoadCredential=).
MailConfig mailConfigOf(const RunSettings& settings) {
    MailConfig config = loadMailSettings(SettingsStore(settings.settingsLocation));
    if (!settings.mailPasswordFile.empty()) {
        config.passwordFile = settings.mailPasswordFile;
    } else if (config.passwordFile.empty()) {
        config.passwordFile = credentialPasswordFile(std::getenv("CREDENTIALS_DIRECTORY"));
        config.passwordFileIsCredential = !config.passwordFile.empty();
    }
    return config;
}

// A service's settings are not the window's: its password is in a file or a credential,
// never in a desktop keyring, which a service has none of.
PasswordLookup servicePasswordLookup() {
    return [](const std::string& /*user*/, std::stop_token /*stop*/) {
        return PasswordAnswer{PasswordAnswer::Kind::NoKeyring,
                              {},
                              "a service uses no keyring: set MailSettings/PasswordFile, or "
                              "give the unit the credential " +
                                  std::string(kPasswordCredential)};
    };
}

}  // namespace

Session::Session(const RunSettings& settings, std::stop_token stop, FileSystem* fileSystem,
                 const Clock* clock)
    : settings_(settings),
      clock_(clock != nullptr ? *clock : systemClock_),
      program_(settings.dataFolder, fileSystem != nullptr ? *fileSystem : realFileSystem_, clock_) {
    program_.useInputs(settings);
    program_.monitor().setStop(std::move(stop));
    // The data folder's lock is held for the whole run (cli/application.cpp), across the
    // sessions of a watch that reads its settings again. A report that cannot be prepared
    // keeps its blocks held; the problem is on stderr.
    program_.useDataFolder();
    if (settings.sendMail) {
        program_.startMail(mailConfigOf(settings), settings.settingsLocation.service
                                                       ? servicePasswordLookup()
                                                       : secretServicePasswordLookup());
        program_.sendKeptMail();
    }
    const bool underJournal = outputIsJournal();
    journaling_ = settings.journal || underJournal;
    printing_ = !(journaling_ && underJournal);
    if (journaling_ || settings.format == CommandLine::Format::Json) {
        program_.monitor().observeChanges(&changes_);
    }
    printingLines_ = printing_ && settings.format == CommandLine::Format::Text;
    program_.monitor().keepLinesUntilPrinted(printingLines_);
}

Session::~Session() {
    program_.waitForMail(program_.monitor().stopToken());
}

BaselineOutcome Session::takeBaseline(std::FILE* out) {
    ScanProgress progress;
    program_.monitor().showProgress(&progress);
    const ProgressLine line(progress, stderr);
    BaselineOutcome outcome = program_.takeBaseline();
    program_.monitor().showProgress(nullptr);
    // The commit of a run killed after it is settled now: its lines come before this run's.
    if (printingLines_) {
        printUnprintedLines(out);
    }
    return outcome;
}

void Session::printUnprintedLines(std::FILE* out) const {
    const auto left = readUnprintedLines(settings_.dataFolder);
    if (!left) {
        return;
    }
    const std::string text = left->notice() + "\n" + left->lines;
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) {
        forgetUnprintedLines(settings_.dataFolder);
    }
}

CycleOutcome Session::runCycle() {
    ScanProgress progress;
    DigestProgress reading;
    program_.monitor().showProgress(&progress);
    program_.monitor().showContentProgress(&reading);
    const ProgressLine line([&] { return ProgressLine::cycleText(progress, reading); }, stderr);
    changes_.clear();
    CycleOutcome outcome = program_.runCycle();
    program_.monitor().showProgress(nullptr);
    program_.monitor().showContentProgress(nullptr);
    return outcome;
}

ExitStatus Session::tellBaseline(const BaselineOutcome& baseline, std::string_view nextLook) {
    if (baseline.fromSnapshot) {
        return ExitStatus::NoChanges;
    }
    const std::string directory = printableName(settings_.ParentDir);
    if (baseline.scan.cancelled) {
        tell(Severity::Warning, "stopped before the baseline of " + directory + " was taken");
        return ExitStatus::Trouble;
    }
    if (!baseline.scan.usable()) {
        return ExitStatus::Trouble;  // the scan or PopulateList1 has said why
    }
    if (!baseline.writeError.ok()) {
        return ExitStatus::Trouble;  // PopulateList1 has said why
    }
    const std::size_t files = program_.monitor().byName().List1.size();
    tell(Severity::Info, "took the baseline of " + directory + ": " + std::to_string(files) +
                             (files == 1 ? " file" : " files") + "; changes are reported from " +
                             std::string(nextLook) + " on");
    return ExitStatus::NoChanges;
}

Session::Written Session::writeChanges(std::FILE* out) {
    Written written;
    const bool json = settings_.format == CommandLine::Format::Json;
    if (printing_ && !json) {
        written.output = writeLines(out, program_.monitor().changes().List3);
        if (written.output) {
            forgetUnprintedLines(settings_.dataFolder);
        }
    }
    if (!(printing_ && json) && !journaling_) {
        return written;
    }
    if (journaling_ && changes_.size() > 0) {
        written.journalProblem = journalMissing();
    }
    const IoResult read = changes_.forEach([&](const ChangeRecord& record) {
        if (printing_ && json && written.output) {
            const std::string line = jsonLine(record) + "\n";
            written.output = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        }
        if (journaling_ && !written.journalProblem) {
            written.journalProblem = sendToJournal(record);
        }
    });
    if (printing_ && json && written.output) {
        written.output = std::fflush(out) == 0;
    }
    if (!read.ok()) {
        tell(Severity::Error, "the changes could not be read back: " + read->describe());
        written.output = false;
    }
    return written;
}

}  // namespace tw::cli
