// The window's start and end where the settings file or the mail is in the way: offscreen,
// with a settings file and a data folder of its own.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "ui/form1.h"
#include "ui/message_box.h"

class Form1StartEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tw::test::TempDir> folder_;
    QStringList boxes_;

    std::string programFolder() const { return folder_->path() + "/"; }
    static QString settingsFile() { return tw::SettingsStore().fileName(); }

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

    // Last: the program's exit ends every event loop of this process from then on.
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
