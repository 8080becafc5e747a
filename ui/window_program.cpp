#include "ui/window_program.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_file_names.h"
#include "platform/data_folder_lock.h"
#include "platform/diagnostics.h"
#include "platform/large_blocks.h"
#include "platform/program_folder.h"
#include "ui/form1.h"
#include "ui/second_starts.h"

namespace tw {
namespace {

constexpr std::chrono::milliseconds kWindowPatience{5000};

// What --help prints: a plain text that stays the same from run to run.
std::string windowHelpText() {
    return R"(Usage: treewarden [--help | --version]

Watches one directory tree and reports the files that were deleted, added, moved or
copied since the last look. Treewarden shows its settings window until the settings are
complete; closing the window starts monitoring, and it then sits as an icon in the
notification area, whose menu offers Open Report, Settings and Exit.

Options:
  -h, --help   print this help and exit
  --version    print the version and exit

Files:
  ~/.config/Treewarden/Treewarden.ini   the settings ($XDG_CONFIG_HOME/Treewarden)
  ~/.local/share/Treewarden/            the snapshot, the report TWReport.txt and the
                                        start flag TWini.txt ($XDG_DATA_HOME/Treewarden)

One Treewarden monitors a data folder at a time: a second start shows the settings window
of the one that runs, and treewarden-cli refuses to use the folder meanwhile.
)";
}

// The answer to --help (or -h) and --version among `arguments` (those after the program
// name): the exit status once it has printed, or nothing when the window is to start.
std::optional<int> answerHelpOrVersion(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(windowHelpText().c_str(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::puts("treewarden " TW_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int runWindowProgram(int argc, char* argv[]) {
    returnLargeBlocksWhenFreed();
    // Before the window system, which needs a display that --help does not.
    if (const auto status = answerHelpOrVersion({argv + 1, argv + argc})) {
        return *status;
    }
    QApplication application(argc, argv);
    // What the window system left of the arguments (it takes its own, such as -platform).
    if (const QStringList left = QCoreApplication::arguments().mid(1); !left.isEmpty()) {
        tell(Severity::Error, "unknown argument " + printableName(left.front().toStdString()) +
                                  " (see treewarden --help)");
        return 2;
    }
    const std::string folder = programFolder();
    auto taken = takeDataFolder(folder, executableFolder(), dataFileNames(),
                                [](const std::string& said) { reportProblem(said); });
    if (const auto* refused = std::get_if<LockRefusal>(&taken);
        refused && refused->heldByAnother()) {
        // A window that has just taken the lock listens a moment later; a treewarden-cli
        // never does, and then this window starts and says which process holds the folder.
        const bool window = refused->holderCommand == "treewarden";
        if (handOverTo(folder, window ? kWindowPatience : std::chrono::milliseconds(0))) {
            return 0;
        }
    }
    Form1 form(folder);
    QObject::connect(&form, &Form1::ended, &application, &QCoreApplication::quit);
    if (auto* lock = std::get_if<DataFolderLock>(&taken)) {
        form.holdDataFolder(std::move(*lock));
    }
    QTimer::singleShot(0, &form, &Form1::startUp);
    return QApplication::exec();
}

}  // namespace tw
