#include "ui/report_opener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <memory>

#include "platform/diagnostics.h"

namespace tw {
namespace {

// xdg-open may wait for the application it started (it does without a desktop environment):
// an error status after this long comes from that application, not from a failed open.
constexpr std::chrono::seconds kOpenedWithin{10};

// The exit statuses that xdg-open documents.
QString whyNotOpened(int status) {
    switch (status) {
        case 2:
            return QStringLiteral("the file was not found");
        case 3:
            return QStringLiteral("no application for text files was found");
        case 4:
            return QStringLiteral("the application for text files failed");
        default:
            return QStringLiteral("xdg-open failed");
    }
}

}  // namespace

void ReportOpener::open(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(url)) {
            emit failed(QStringLiteral("No application could be started for %1.").arg(path));
        }
        return;
    }
    // Without a parent, and deleted only once it has ended: an application that xdg-open
    // waits for is not ended with Treewarden (a QProcess that is deleted kills its process).
    auto* process = new QProcess;
    process->setProgram(xdgOpen);
    process->setArguments({url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // xdg-open's reasons
    auto started = std::make_shared<QElapsedTimer>();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::finished, this,
            [this, path, started](int status, QProcess::ExitStatus how) {
                if (how == QProcess::NormalExit && status == 0) {
                    return;
                }
                if (std::chrono::milliseconds(started->elapsed()) > kOpenedWithin) {
                    reportProblem("xdg-open ended with status " + std::to_string(status) +
                                  " after the report had been open a while");
                    return;
                }
                emit failed(QStringLiteral("The report %1 could not be opened: %2 (xdg-open "
                                           "ended with status %3).")
                                .arg(path, whyNotOpened(status))
                                .arg(status));
            });
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
        }
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, path](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    emit failed(QStringLiteral("The report %1 could not be opened: %2 could not "
                                               "be started (%3).")
                                    .arg(path, process->program(), process->errorString()));
                }
            });
    started->start();
    process->start();
}

}  // namespace tw
