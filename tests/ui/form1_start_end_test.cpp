// The window's start and end where the settings file or the mail is in the way: offscreen,
// with a settings file and a data folder of its own, and a real SMTP server on loopback.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "form1_parts.h"
#include "notify/send_mail.h"
#include "settings/settings_store.h"
#include "support/faulty_file_system.h"
#include "support/manual_clock.h"
#include "support/scripted_smtp.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"
#include "ui/form1.h"
#include "ui/message_box.h"

class Form1StartEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tw::test::TempDir> folder_;
    QStringList boxes_;

    tw::test::ManualClock clock_;
    tw::test::FaultyFileSystem fileSystem_;

    std::string programFolder() const { return folder_->path() + "/"; }
    std::unique_ptr<tw::Form1> makeForm() {
        return std::make_unique<tw::Form1>(programFolder(), fileSystem_, clock_);
    }
    // Monitoring of the tree every minute, mailed to `to` through the server on `port`.
    void storeSettings(int port, const QString& to = QStringLiteral("ann@example.org")) const {
        tw::SettingsStore store;
        store.write(tw::setting::StartDir, *folder_ / "tree");
        store.write(tw::setting::TimeSetMins, "1");
        store.write(tw::setting::SendEmail, "Y");
        store.write(tw::setting::ToList, to.toStdString());
        store.write(tw::setting::MailServer, "smtp://127.0.0.1:" + std::to_string(port));
        store.write(tw::setting::MailFrom, "watch@example.org");
        QVERIFY(store.save());
    }
    static QString settingsFile() { return QString::fromStdString(tw::SettingsStore().fileName()); }

    // Ends the program and waits for the end of its mail.
    static void endAndWait(tw::Form1& form) {
        QSignalSpy ended(&form, &tw::Form1::ended);
        form.endProgram();
        QTRY_COMPARE(ended.size(), 1);
    }

    // Starts monitoring, deletes tree/Music/song.mp3 once the baseline is there, and lets a
    // period pass: the cycle that reports (and mails) the deletion starts.
    void startAndDeleteTheSong(tw::Form1& form) {
        form.startUp();
        QVERIFY(form.inTrayMode());
        QTRY_VERIFY(!tw::test::runnerOf(form).busy());
        std::filesystem::remove(*folder_ / "tree/Music/song.mp3");
        clock_.advance(std::chrono::seconds(60));
        form.Timer1Timer();
    }

  private slots:
    void init() {
        folder_ = std::make_unique<tw::test::TempDir>();
        boxes_.clear();
        tw::MessageBox::setAnswerer([this](const tw::MessageBoxRecord& box) {
            boxes_ << box.text;
            return QMessageBox::Ok;
        });
    }
    void cleanup() {
        tw::MessageBox::setAnswerer({});
        folder_.reset();
    }

    // First: the program's exit ends every event loop of this process from then on, so the
    // tests after it wait through QTRY only.
    void aSettingsFileThatIsAFifoIsToldAndEndsTheProgram() {
        const QByteArray path = settingsFile().toLocal8Bit();
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        tw::Form1 form(programFolder());
        QSignalSpy ending(&form, &tw::Form1::ending);
        form.startUp();  // returns: nothing waits on the FIFO
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].startsWith(QStringLiteral("The settings file %1 is a FIFO, not a "
                                                     "regular file")
                                          .arg(settingsFile())),
                 qPrintable(boxes_[0]));
        QCOMPARE(ending.count(), 1);
        QVERIFY(form.hasEnded());
        QVERIFY(!form.isVisible());
        QEventLoop loop;
        QCOMPARE(loop.exec(), 1);  // the exit status of the program
        struct stat info {};
        QCOMPARE(::lstat(path.constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QVERIFY(QFile::remove(settingsFile()));
    }

    // Exit while the server keeps the message waiting: the program ends within seconds,
    // the mail is kept beside the report, and the next start sends it and says so.
    void aMailUnderWayAtExitIsKeptAndSentAtTheNextStart() {
        if (const std::string missing = tw::test::smtpSinkMissing(); !missing.empty()) {
            QSKIP(missing.c_str());
        }
        folder_->writeFile("tree/Docs/notes.txt", "notes");
        folder_->writeFile("tree/Music/song.mp3", "song");
        const std::string outbox = *folder_ / ".TWMail.outbox";
        {
            tw::test::SmtpSink slow(*folder_ / "slow", {"--stall-data"});
            QVERIFY2(slow.running(), slow.output().c_str());
            storeSettings(slow.port());
            auto form = makeForm();
            startAndDeleteTheSong(*form);
            QTRY_VERIFY(form->lastCycle() == tw::CycleOutcome::Result::Changes);
            QTest::qWait(500);  // the message is out; the server never answers its final dot

            QElapsedTimer ending;
            ending.start();
            QSignalSpy ended(form.get(), &tw::Form1::ended);
            form->mnuExitClick();
            QVERIFY(form->hasEnded());
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
            QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
            QVERIFY(folder_->readFile(".TWMail.outbox").find("Deleted: song.mp3 From  Music") !=
                    std::string::npos);
        }

        tw::test::SmtpSink later(*folder_ / "later");
        QVERIFY2(later.running(), later.output().c_str());
        storeSettings(later.port());
        auto form = makeForm();
        QSignalSpy told(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        form->startUp();
        QTRY_COMPARE(later.mailCount(), std::size_t{1});
        QVERIFY(later.mails().at(0).body().find("Deleted: song.mp3 From  Music") !=
                std::string::npos);
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Notification mail sent"));
        QTRY_VERIFY(!QFile::exists(QString::fromStdString(outbox)));
        endAndWait(*form);
        QCOMPARE(later.mailCount(), std::size_t{1});
    }

    // A recipient that the server refuses keeps the mail from no one else, and the tray
    // message names it.
    void aRefusedRecipientIsNamedInTheTrayMessage() {
        if (const std::string missing = tw::test::smtpSinkMissing(); !missing.empty()) {
            QSKIP(missing.c_str());
        }
        folder_->writeFile("tree/Music/song.mp3", "song");
        tw::test::SmtpSink picky(*folder_ / "picky", {"--reject-rcpt", "^bob@"});
        QVERIFY2(picky.running(), picky.output().c_str());
        storeSettings(picky.port(), QStringLiteral("ann@example.org;bob@example.org"));
        auto form = makeForm();
        QSignalSpy told(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        startAndDeleteTheSong(*form);

        const QString title = QStringLiteral("The notification mail did not reach every recipient");
        const auto toldText = [&]() -> QString {
            for (const QList<QVariant>& message : told) {
                if (message.at(0).toString() == title) {
                    return message.at(1).toString();
                }
            }
            return {};
        };
        QTRY_VERIFY(!toldText().isEmpty());
        QVERIFY2(toldText().contains(QStringLiteral("refused the recipient <bob@example.org>")),
                 qPrintable(toldText()));
        QCOMPARE(picky.mailCount(), std::size_t{1});
        QCOMPARE(picky.mails().at(0).all("rcpt_to"), std::vector<std::string>{"ann@example.org"});
        endAndWait(*form);
    }

    // A mail the server could not take is told once, tried again at the next cycle and
    // told again when it went; the cycle after sends nothing more.
    void aMailTheServerCouldNotTakeGoesAtTheNextCycle() {
        folder_->writeFile("tree/Music/song.mp3", "song");
        tw::test::ScriptedSmtp::Replies deferred;
        deferred.message = "451 4.3.0 try later";
        tw::test::ScriptedSmtp server(deferred);
        storeSettings(server.port());
        auto form = makeForm();
        QSignalSpy told(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        startAndDeleteTheSong(*form);
        // Beside the message of the changes, which may come before or after it.
        const auto toldWith = [&](const QString& title) {
            QStringList texts;
            for (const QList<QVariant>& message : told) {
                if (message.at(0).toString() == title) {
                    texts << message.at(1).toString();
                }
            }
            return texts;
        };
        const QString failed = QStringLiteral("The notification mail was not sent");
        QTRY_COMPARE(toldWith(failed).size(), 1);
        QVERIFY2(toldWith(failed)[0].endsWith(QStringLiteral("tried again at the next cycle")),
                 qPrintable(toldWith(failed)[0]));

        server.answer({});
        for (int cycle = 0; cycle < 2; ++cycle) {
            QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
            clock_.advance(std::chrono::seconds(60));
            form->Timer1Timer();
            QTRY_VERIFY(tw::test::sessionOf(*form).mail()->pending() == 0);
        }
        QCOMPARE(server.taken().size(), std::size_t{1});
        QVERIFY(server.taken().at(0).data.find("Deleted: song.mp3 From  Music") !=
                std::string::npos);
        QTRY_COMPARE(toldWith(QStringLiteral("Notification mail sent")),
                     QStringList{QStringLiteral("The notification mail that the mail server could "
                                                "not take before has been sent now.")});
        QCOMPARE(toldWith(failed).size(), 1);
        QVERIFY(!QFile::exists(QString::fromStdString(*folder_ / ".TWMail.outbox")));
        endAndWait(*form);
    }
};

int main(int argc, char* argv[]) {
    // A settings store of its own, before anything reads where the store lives.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (config.path() + QStringLiteral("/share")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Form1StartEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form1_start_end_test.moc"
