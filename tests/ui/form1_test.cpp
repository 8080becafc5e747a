// The settings window on the offscreen platform: start-up, the checks of the start of
// monitoring, the settings store, the start flag file, tray mode without a notification
// area, the endings, and the baseline on the monitor's thread.
#include "ui/form1.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "desktop_opener.h"
#include "form1_parts.h"
#include "monitor/by_name/by_name_mode.h"
#include "offscreen_main.h"
#include "platform/own_folder.h"
#include "settings/settings_store.h"
#include "support/cycle_rig.h"
#include "support/faulty_file_system.h"
#include "support/lock_holder.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "ui/autostart_entry.h"
#include "ui/changes_window.h"
#include "ui/message_box.h"
#include "ui/module1.h"
#include "ui/monitor_runner.h"
#include "ui/second_starts.h"

using namespace std::chrono_literals;

namespace {

// The message texts are spelled out here and compared letter by letter with what the window hands
// to its message boxes, so a change of wording in the window has to be made here too.
const QString kDirectoryMessage = QStringLiteral("Please enter a Directory Path");
const QString kRecipientsMessage =
    QStringLiteral("Please enter recipient addresses for email notification");
const QString kPeriodMessage = QStringLiteral("Please set polling duration");
const QString kDirectoryInvalidMessage = QStringLiteral("Please enter a valid Parent Directory");
const QString kLineBreakMessage =
    QStringLiteral("Please enter a Parent Directory whose path holds no line break");
// The one case where two findings share a box: they are numbered, parted by CR LF, and the period
// comes before the directory. Alone, each of the two is shown without its number, as in
// kPeriodMessage and kDirectoryInvalidMessage.
const QString kBothMessage =
    QStringLiteral("1. Please set polling duration\r\n2. Please enter a valid Parent Directory");

// Holds every listing of a scan until it is opened, and counts who is waiting.
class Gate {
  public:
    // Called on the scanning thread from a beforeListing hook. A caller is counted before it
    // blocks, so a test that sees the count rise knows that the scan has reached the gate. Once
    // the gate is open, callers go through without stopping and are counted all the same.
    void pass() {
        std::unique_lock lock(mutex_);
        // The count is not taken back when a caller goes on, so it is the number of arrivals so
        // far, not the number blocked at the moment.
        ++waiting;
        opened_.wait(lock, [this] { return open_; });
    }
    // Opens the gate for good; nothing closes it again. A second call changes nothing, which lets
    // a test open it by hand and still have a scope guard that opens it at the end.
    void open() {
        {
            // The flag is set under the mutex that pass() holds while it tests the flag. Without
            // it, a caller could find the gate closed, miss the notification and sleep on.
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so that the threads woken can take the mutex at
        // once.
        opened_.notify_all();
    }
    // Atomic because the test's thread polls it without taking the mutex while scanning threads
    // raise it.
    std::atomic<int> waiting{0};

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Whether the monitor of the window reports by name (and not precisely).
bool reportsByName(tw::Form1& window) {
    // The cast is made on the address, so another report mode gives a null pointer and thus false;
    // a cast of the reference would throw std::bad_cast instead.
    return dynamic_cast<const tw::ByNameMode*>(
               &tw::test::sessionOf(window).monitor().reportMode()) != nullptr;
}

// Looked up by object name at each call, so it works on whichever form the test has at the time.
// The result is null if the window holds no check box of that name.
QCheckBox* startAtLogin(tw::Form1& window) {
    return tw::test::controlOf<QCheckBox>(window, "startAtLogin");
}

QCheckBox* preciseReport(tw::Form1& window) {
    return tw::test::controlOf<QCheckBox>(window, "preciseReport");
}

// The close box of the window manager. (That the window system's close reaches the window
// as this is checked on a real desktop.)
void pressCloseBox(tw::Form1& window) {
    // Calls the window's handler directly with the close box as the reason. What follows depends
    // on the state of the window: with the settings shown it saves them and tries to start
    // monitoring, and in tray mode, where the minimised window stands for the icon, it ends the
    // program. close() takes another path and ends the program in either case.
    window.QueryUnload(tw::Form1::UnloadMode::CloseBox);
}

// A view of the stored settings that goes past SettingsStore, so that the tests check the group,
// the key and the text as they are stored, such as UserSettings/SkipDir. The braces build the
// result in place, because a QSettings cannot be copied.
QSettings rawStore() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Treewarden"),
            QStringLiteral("Treewarden")};
}

}  // namespace

// The fixture of the window tests. A test fills the store and the folder first, then makes a form
// and calls startUp(), which reads them. Time passes only when the test moves clock_, and disk
// trouble or delays come from hooks in fileSystem_. The forms are locals of the tests, so they are
// gone before cleanup() deletes the folder they work in.
class Form1Test : public QObject {
    Q_OBJECT

  private:
    // The data folder of one test, which also holds the tree it watches. It is a pointer so that
    // init() can make a new one for each test and cleanup() can delete it.
    std::unique_ptr<tw::test::TempDir> folder_;
    QStringList boxes_;  // the texts of the message boxes answered, in order
    // The time the forms see, moved by hand. A form keeps a reference to it, so it has to outlive
    // them; as a member of the fixture it does.
    tw::test::ManualClock clock_;
    // Shared by the tests one after another, so what one test sets on it would reach the next;
    // init() takes the two hooks off again. Listing hooks may run on the monitor's threads, which
    // is why the tests use atomics or locks inside them.
    tw::test::FaultyFileSystem fileSystem_;

    // Ends in a slash, as the window and the lock take the folder. Messages that print this value
    // show the slash; the message on permissions prints the path without it.
    std::string programFolder() const { return folder_->path() + "/"; }
    QString tree() const { return QString::fromStdString(*folder_ / "tree"); }
    std::string flagPath() const { return *folder_ / "TWini.txt"; }
    std::string readFlag() const { return folder_->readFile("TWini.txt"); }

    // Builds the window but does not start it. Tests that need a fresh window use it as it is; the
    // others call startUp() themselves, after the settings, the flag file and the hooks are in
    // place.
    std::unique_ptr<tw::Form1> makeForm() {
        return std::make_unique<tw::Form1>(programFolder(), fileSystem_, clock_);
    }

    // A store that lets monitoring start: an existing tree and a period of one minute.
    void storeValidSettings() {
        // Hours are not written, so the period is 0 hours and 1 minute. Call this before
        // startUp(), which is when the settings are read. Later writes through another
        // SettingsStore add to these values and do not replace the rest.
        tw::SettingsStore store;
        store.write(tw::setting::StartDir, tree().toStdString());
        store.write(tw::setting::TimeSetMins, "1");
        // A failed QVERIFY in a helper returns from the helper alone. The failure is recorded, but
        // the test that called it goes on.
        QVERIFY(store.save());
    }

    // Waits for the start's baseline to end, so that no scan outlives the test.
    void waitForBaseline(tw::Form1& form) { QTRY_VERIFY(!tw::test::runnerOf(form).busy()); }

    // Lets one period (of the valid settings) pass, and waits for the cycle it starts to end.
    void runCycle(tw::Form1& form) {
        // Sixty seconds is exactly the period of storeValidSettings(), so one tick is enough to
        // make a cycle due. With a longer period in the store nothing would start, and the wait
        // below would pass at once.
        clock_.advance(60s);
        // The tick is called by hand rather than waited for. The runner is busy by the time this
        // returns when a cycle is due, so the wait that follows cannot slip through before the
        // cycle has begun.
        form.Timer1Timer();
        QTRY_VERIFY(!tw::test::runnerOf(form).busy());
    }

  private slots:
    // Qt Test calls this before each test function and before each row of a test with data, but
    // after the function that supplies the rows. Rows therefore cannot name paths inside folder_
    // and use marks such as <tree> instead.
    void init() {
        folder_ = std::make_unique<tw::test::TempDir>();
        folder_->writeFile("tree/a/x.txt", "x");
        folder_->writeFile("tree/b/y.txt", "y");
        // Some tests leave their hooks in place, and those refer to locals that are gone by now,
        // so they have to be removed before another form scans.
        fileSystem_.beforeListing({});
        fileSystem_.beforeFileOpen({});
        // Each test begins at 09:30 on 1 March 2024, whatever the day. The times expected in the
        // tips, such as 01/03/2024 09:31, are counted from here.
        clock_.wall = tw::test::localTime(2024, 3, 1, 9, 30);
        // Settings live in the store of the process and not in folder_, so they would pass from
        // one test to the next. sync() writes the emptied store out at once, before the test opens
        // it through another object.
        QSettings store = rawStore();
        store.clear();
        store.sync();
        boxes_.clear();
        // Stands in for the user at the message boxes: without it a box would wait for a click. It
        // accepts nothing but an information titled Treewarden, so a test that expects a question
        // has to put its own answerer in place first.
        tw::MessageBox::setAnswerer([this](const tw::MessageBoxRecord& box) {
            // QCOMPARE leaves the function with a bare return when it fails, which would not
            // compile in a lambda that returns a button. In this inner lambda it does, and the box
            // is still recorded and answered after a failure.
            [&] {
                QCOMPARE(box.title, QStringLiteral("Treewarden"));
                QCOMPARE(box.icon, QMessageBox::Information);
            }();
            boxes_ << box.text;
            return QMessageBox::Ok;
        });
    }

    // Runs after the test's own form is destroyed. The answerer refers to this object and its
    // list, so it is taken away before anything else.
    void cleanup() {
        tw::MessageBox::setAnswerer({});
        folder_.reset();
    }

    void offscreenHasNoNotificationArea() {
        // The window tests below rely on it: tray mode here is the minimised fallback.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // If a platform with a notification area were used, tray mode would hide the window, and
        // the tests that look for a minimised window would fail for a reason hard to see. This
        // check names the cause.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void controlsStandWhereTheyAlwaysStood_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char* name, const char* caption, int l, int t, int w, int h) {
            // The caption is read as UTF-8 because that of Label7 holds a middle dot, which takes
            // two bytes; read as Latin-1 it would become two characters and match nothing.
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                << QRect(l, t, w, h);
        };
        row("Label2", "Parent Directory (of Directory Tree To Monitor):", 120, 120, 3375, 255);
        row("Text2", "", 120, 360, 6495, 285);
        row("Label6", "Sub-Directories to skip (semi-colon delimited):", 120, 720, 3375, 255);
        row("Text6", "", 120, 960, 6495, 285);
        row("Label3", "Refresh Period:", 120, 1560, 1215, 255);
        row("Text3", "00", 1440, 1560, 615, 285);
        row("VScroll1", "", 2040, 1440, 255, 495);
        row("Label4", "Hours", 2355, 1560, 495, 255);
        row("Text4", "00", 2880, 1560, 495, 285);
        row("VScroll2", "", 3360, 1440, 255, 495);
        row("Label5", "Minutes", 3675, 1560, 855, 255);
        row("Label7", "V 1.1 \u00B7 Treewarden team", 4800, 1560, 1935, 255);
        row("Frame1", "Notification Email Settings", 120, 2040, 6495, 1335);
        // A widget's geometry counts from its parent, so the controls inside Frame1 can have the
        // same numbers as controls of the window: Label1 and Text2 both stand at 120, 360.
        row("Label1", "Email To (semi-colon delimted):", 120, 360, 4095, 255);
        row("Text5", "", 120, 600, 6255, 285);
        row("Check1", "Enable Send Notification", 1800, 960, 2055, 255);
    }

    void controlsStandWhereTheyAlwaysStood() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        auto form = makeForm();
        // The form is not started here. The captions and the two 00 fields are therefore what the
        // constructor sets, before any settings are read.
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        // There are 15 twips to a pixel at 96 dots per inch. Label2 at 120, 120 with 3375 by 255
        // comes to 8, 8 with 225 by 17. The numbers in the rows divide by 15 without a rest, so
        // the integer division loses nothing; a new row should keep to that.
        const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
        QCOMPARE(control->geometry(), pixels);
        // Stays empty for the scroll bars, which match none of the types below; their rows expect
        // an empty caption.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            text = label->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            text = edit->text();
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            text = box->text();
        } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
            text = frame->title();
        }
        QCOMPARE(text.remove(u'&'), caption);  // a mnemonic is underlined, not shown
        // A caption that does not fit its place would be cut off.
        if (!caption.isEmpty() && !qobject_cast<QLineEdit*>(control)) {
            // Line edits are left out because they scroll a long text instead of cutting it off.
            QVERIFY2(control->sizeHint().width() <= control->width(), qPrintable(name));
        }
    }

    void windowIsFixedWithACloseBoxOnly() {
        auto form = makeForm();
        // Grown to the right and below the places it always had, for the new controls.
        QCOMPARE(form->size(), QSize(481, 321));
        // Equal smallest and largest sizes are what keeps the user from resizing the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->Text3->isReadOnly() && form->Text4->isReadOnly());
        // The bars set the limits of the period, 23 hours and 59 minutes. Stored values beyond
        // them end up at these limits.
        QCOMPARE(form->VScroll1->maximum(), 23);
        QCOMPARE(form->VScroll2->maximum(), 59);
        // The timer ticks each second while the period may be hours: a tick compares the clock
        // with the last check and starts a cycle when a whole period has passed.
        QCOMPARE(form->Timer1->interval(), 1000);
        QCOMPARE(form->Text2->toolTip(),
                 QStringLiteral("Enter Full Directory Path eg. C:\\QuillworksPictures"));
        QCOMPARE(form->Text6->toolTip(),
                 QStringLiteral("Enter sub-directories under Parent Directory, which should "
                                "not be monitored"));
    }

    // The fixed window shows part of a long value: after loading, its start, and the whole
    // of it in the field's tip, after the tip's own text.
    void longValuesShowFromTheirStartAndWholeInTheTip_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("tip");
        QTest::newRow("directory")
            << "Text2" << QStringLiteral("Enter Full Directory Path eg. C:\\QuillworksPictures");
        QTest::newRow("skip list") << "Text6"
                                   << QStringLiteral(
                                          "Enter sub-directories under Parent "
                                          "Directory, which should not be monitored");
        // This field has no tip of its own, so for a long value its tip is the value alone, with
        // no line break in front.
        QTest::newRow("recipients") << "Text5" << QString();
    }

    void longValuesShowFromTheirStartAndWholeInTheTip() {
        QFETCH(QString, field);
        QFETCH(QString, tip);
        // Which setting fills which field. The rows name the field, and the same name is used to
        // find the widget and to pick the key.
        const std::map<QString, tw::SettingKey> keys{{"Text2", tw::setting::StartDir},
                                                     {"Text6", tw::setting::SkipDir},
                                                     {"Text5", tw::setting::ToList}};
        QString value = QStringLiteral("/home/me/Pictures");
        // Adds 26 characters at a time to the 17 it starts with and ends at 303, far wider than
        // any of the fields. The value has no blanks at its ends, so the trimming on load leaves
        // it unchanged.
        while (value.size() < 300) {
            value += QStringLiteral("/a folder of many holidays");
        }
        tw::SettingsStore store;
        store.write(keys.at(field), value.toStdString());
        QVERIFY(store.save());
        auto form = makeForm();
        // No period is stored, so monitoring does not start in any row. The message box this
        // brings up is answered by the fixture and is of no interest here.
        form->startUp();
        auto* edit = form->findChild<QLineEdit*>(field);
        QCOMPARE(edit->text(), value);
        QCOMPARE(edit->cursorPosition(), 0);  // the view follows the cursor: the start shows
        QCOMPARE(edit->toolTip(), tip.isEmpty() ? value : tip + u'\n' + value);

        // The tip is worked out again when the text changes, not just on loading: once the value
        // fits, it is dropped from the tip.
        edit->setText(QStringLiteral("/x"));  // fits: the tip alone
        QCOMPARE(edit->toolTip(), tip);
        form->endProgram();
    }

    // The window shown and active, as a person sees it, for keys to reach it.
    std::unique_ptr<tw::Form1> shownForm() {
        auto form = makeForm();
        // Must be called with an empty store. With valid settings the window would go to tray
        // mode, and there would be nothing to type into.
        form->startUp();  // empty store: shown with the directory message
        QApplication::setActiveWindow(form.get());
        // Wrapped in a lambda for the bare return of QVERIFY, since this function returns a form.
        // The window has to be active before the tests send keys, because focus and shortcuts
        // depend on it.
        [&] { QVERIFY(QTest::qWaitForWindowActive(form.get())); }();
        return form;
    }

    void tabReachesEveryControlInReadingOrder() {
        auto form = shownForm();
        const QStringList order{"Text2",
                                "chooseDirectoryButton",
                                "Text6",
                                "addSkipFolderButton",
                                "Text3",
                                "VScroll1",
                                "Text4",
                                "VScroll2",
                                "Text5",
                                "Check1",
                                "mailServerButton",
                                "startAtLogin",
                                "preciseReport",
                                "everyFile",
                                "openReportButton"};
        // The walk needs a fixed point to begin from; the loop then presses Tab once for each name
        // after the first.
        form->Text2->setFocus();
        QStringList reached{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            // Sent to whatever has the focus at that moment, as a keyboard would. Were a control
            // to swallow Tab, the list would repeat its name and the comparison below would show
            // where.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, order);
        // From the last control Tab goes back to the first, and Shift+Tab goes from the first to
        // the last. The round is closed in both directions, so a control left out of the list
        // would show here too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Text2);  // round again
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), tw::test::controlOf(*form, "openReportButton"));
        // Each one says what it is to a screen reader.
        for (const QString& name : order) {
            auto* control = form->findChild<QWidget*>(name);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            // Some of these controls have no text of their own, such as the fields and the scroll
            // bars, so a name has to be given to them by a label or set in code. One that is added
            // without it fails here.
            QVERIFY2(accessible != nullptr && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(name));
        }
    }

    // Each row: the mnemonic's key, the control it takes the keyboard to.
    void mnemonicsTakeTheKeyboardToTheirControls_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("control");
        QTest::newRow("Parent Directory") << int(Qt::Key_P) << "Text2";
        QTest::newRow("Sub-Directories") << int(Qt::Key_D) << "Text6";
        // The period has three mnemonics: this one leads to the hours field, while Alt+H and Alt+M
        // go to the scroll bars.
        QTest::newRow("Refresh Period") << int(Qt::Key_R) << "Text3";
        QTest::newRow("Hours") << int(Qt::Key_H) << "VScroll1";
        QTest::newRow("Minutes") << int(Qt::Key_M) << "VScroll2";
        QTest::newRow("Email To") << int(Qt::Key_E) << "Text5";
        QTest::newRow("Enable Send Notification") << int(Qt::Key_N) << "Check1";
        QTest::newRow("Start at login") << int(Qt::Key_L) << "startAtLogin";
        QTest::newRow("Report each change once") << int(Qt::Key_C) << "preciseReport";
        QTest::newRow("Track every file") << int(Qt::Key_F) << "everyFile";
    }

    void mnemonicsTakeTheKeyboardToTheirControls() {
        QFETCH(int, key);
        QFETCH(QString, control);
        auto form = shownForm();
        // The focus starts on a control that is the target of no row, so a mnemonic that does
        // nothing cannot pass by chance.
        tw::test::controlOf(*form, "chooseDirectoryButton")->setFocus();
        // Sent to the window, not to the control, because the match is made among the shortcuts of
        // the active window.
        QTest::keyClick(form.get(), static_cast<Qt::Key>(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), control);
    }

    void arrowAndPageKeysChangeThePeriod() {
        auto form = shownForm();
        struct Press {
            QWidget* target;
            Qt::Key key;
            int hours;
            int minutes;
        };
        // The keys move as the arrow buttons do: down (and Page Down) makes the period longer.
        const Press presses[] = {
            {form->VScroll1, Qt::Key_Down, 1, 0}, {form->VScroll1, Qt::Key_PageDown, 7, 0},
            {form->VScroll1, Qt::Key_Up, 6, 0},   {form->Text3, Qt::Key_Down, 7, 0},
            {form->Text3, Qt::Key_End, 23, 0},    {form->VScroll2, Qt::Key_PageDown, 23, 15},
            {form->Text4, Qt::Key_Down, 23, 16},  {form->Text4, Qt::Key_PageUp, 23, 1},
            {form->Text4, Qt::Key_Home, 23, 0},   {form->Text3, Qt::Key_Home, 0, 0},
        };
        // Both bars are compared after each key, so a key that changed the other half of the
        // period as well would be noticed. The number fields pass their keys on to the bar beside
        // them, though they are read-only.
        for (const Press& press : presses) {
            press.target->setFocus();
            QTest::keyClick(press.target, press.key);
            QCOMPARE(form->VScroll1->value(), press.hours);
            QCOMPARE(form->VScroll2->value(), press.minutes);
        }
        form->VScroll1->setFocus();
        QTest::keyClick(form->VScroll1, Qt::Key_Down);
        QCOMPARE(form->Text3->text(), QStringLiteral("01"));
        // The text is set from the scroll bar alone. A typed 9 would otherwise show a period that
        // the bar, and so the stored setting, does not hold.
        QTest::keyClicks(form->Text3, QStringLiteral("9"));  // the fields still take no typing
        QCOMPARE(form->Text3->text(), QStringLiteral("01"));
    }

    // Each row: what Text6 holds, and what it holds once a folder was chosen.
    void browseButtonsTakeAChosenFolder_data() {
        QTest::addColumn<QString>("skip");
        QTest::addColumn<QString>("afterwards");
        // The mark <chosen> is replaced in the test, because the folder does not exist yet when
        // the rows are made.
        QTest::newRow("empty") << ""
                               << "<chosen>";
        QTest::newRow("one") << "/x/a"
                             << "/x/a;<chosen>";
        QTest::newRow("ends in ;") << "/x/a;"
                                   << "/x/a;<chosen>";
        // Blanks after the last semicolon are dropped, and no second semicolon is added. The blank
        // before the semicolon belongs to the entry and stays.
        QTest::newRow("trailing blanks") << "/x/a ;  "
                                         << "/x/a ;<chosen>";
    }

    void browseButtonsTakeAChosenFolder() {
        QFETCH(QString, skip);
        QFETCH(QString, afterwards);
        folder_->makeFolder("tree/a/deep");
        const QString chosen = tree() + QStringLiteral("/a/deep");
        auto form = shownForm();
        // Answers the folder dialog that the button opens, after checking how it was opened.
        const auto choose = [&](QPushButton* button, const QString& expectedStart) {
            // The key press returns while the dialog is still open, so the dialog does not run a
            // loop of its own inside the click. That is what lets the lines below inspect it and
            // answer it.
            QTest::keyClick(button, Qt::Key_Space);
            // The dialog is a child of the window under a fixed name; the choice of folder for
            // both buttons goes through a dialog of this name.
            auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("FolderDialog"));
            QVERIFY(dialog != nullptr && dialog->isVisible());
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(QDir(dialog->directory()).absolutePath(), expectedStart);
            dialog->setDirectory(chosen);
            // accept() is protected in QFileDialog and public in QDialog. The cast makes the call
            // possible, and being virtual it still runs the version of the file dialog.
            static_cast<QDialog*>(dialog)->accept();  // as its Choose button does
            // The dialog goes away through the event loop. Without this wait the second call could
            // find the first dialog, closed but not yet deleted, under the same name.
            QTRY_VERIFY(form->findChild<QFileDialog*>(QStringLiteral("FolderDialog")) == nullptr);
        };
        choose(tw::test::controlOf<QPushButton>(*form, "chooseDirectoryButton"),
               QDir::homePath());  // an empty directory starts at home
        QCOMPARE(form->Text2->text(), chosen);
        // The leading blanks show that the directory is trimmed before it is used as the place
        // where the next dialog starts.
        form->Text2->setText(QStringLiteral("  ") + tree());
        form->Text6->setText(skip);
        choose(tw::test::controlOf<QPushButton>(*form, "addSkipFolderButton"),
               tree());  // the skip dialog starts in the directory
        QCOMPARE(form->Text6->text(),
                 QString(afterwards).replace(QStringLiteral("<chosen>"), chosen));
    }

    void ctrlQAndEscapeAskBeforeQuittingWithoutMonitoring() {
        auto form = shownForm();
        QList<tw::MessageBoxRecord> asked;
        QMessageBox::StandardButton answer = QMessageBox::No;
        // Replaces the answerer of the fixture, which would fail on a question. It reads the
        // variable each time, so the test can change the answer from No to Yes between the two
        // keys.
        tw::MessageBox::setAnswerer([&](const tw::MessageBoxRecord& box) {
            asked << box;
            return answer;
        });
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].icon, QMessageBox::Question);
        QCOMPARE(asked[0].title, QStringLiteral("Treewarden"));
        QCOMPARE(asked[0].text, QStringLiteral("Quit Treewarden without monitoring?"));
        QVERIFY(!form->hasEnded() && form->isVisible());  // No: nothing happens

        // A change that has not been saved yet. Finding it in the store afterwards shows that
        // quitting went through the normal end of the program.
        form->Text6->setText(QStringLiteral("/kept"));
        answer = QMessageBox::Yes;
        QSignalSpy ending(form.get(), &tw::Form1::ending);
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(asked.size(), 2);
        // Emitted before the key press returns, so no waiting is needed here; the end by a signal,
        // in contrast, comes through the event loop.
        QCOMPARE(ending.size(), 1);  // Yes: as Exit, the settings saved
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/SkipDir")).toString(),
                 QStringLiteral("/kept"));
        QCOMPARE(readFlag(), std::string("1\r\n"));
    }

    // A first start ticks Start at login; its entry is written once monitoring starts, so
    // that a first start quit before it was set up comes up the same at the next login.
    void startAtLoginIsTheAutostartEntry() {
        // The entry lies in the configuration folder of the whole test process and not in folder_,
        // so one written by an earlier test may still be there. It is removed before the first
        // start.
        const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") +
                              QStringLiteral("/autostart/treewarden.desktop");
        QFile::remove(entry);
        {
            auto form = makeForm();
            form->startUp();
            QVERIFY(startAtLogin(*form)->isChecked());  // a first start: on
            form->Text2->setText(tree());
            // The directory is set but the period is still 0, so the check fails. Closing a window
            // whose settings do not pass must not write the entry, even though the box is ticked.
            pressCloseBox(*form);  // no period yet: the window stays, and so does the box
            QVERIFY(!QFile::exists(entry));
            form->VScroll2->setValue(1);
            pressCloseBox(*form);
            QVERIFY(form->inTrayMode());
            QVERIFY(QFile::exists(entry));  // written as monitoring starts
            waitForBaseline(*form);
            form->endProgram();
        }
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        // The line break on either side ties the match to a whole line: the key stands at the
        // start, and nothing follows the quoted path. The path is that of the running test
        // program.
        QVERIFY2(text.contains(QStringLiteral("\nExec=") +
                               tw::execArgument(QCoreApplication::applicationFilePath()) + u'\n'),
                 qPrintable(text));
        const QString validate =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The tool is not installed everywhere. Where it is missing, the test goes on with the
        // checks made here.
        if (!validate.isEmpty()) {
            QProcess check;
            check.start(validate, {entry});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAll().constData());
        }
        {
            auto form = makeForm();
            form->startUp();
            // The form before saved valid settings as it ended, so this one goes straight to
            // monitoring. Settings has to be opened before the box can be changed as a user would.
            waitForBaseline(*form);
            form->mnuSettingsClick();
            QVERIFY(startAtLogin(*form)->isChecked());  // not a first start: the entry says so
            startAtLogin(*form)->setChecked(false);
            // With no directory the start of monitoring fails, which separates two things:
            // clearing the box takes effect when the settings are saved, whether or not monitoring
            // starts.
            form->Text2->clear();
            pressCloseBox(*form);  // failing settings: the window stays, the entry goes
            QVERIFY(!form->inTrayMode());
            QVERIFY(!QFile::exists(entry));
            form->endProgram();
        }
        auto form = makeForm();
        form->startUp();
        // There is no entry now, as at a first start, yet the box stays clear. A missing entry is
        // thus taken as a choice once the program has been used.
        QVERIFY(!startAtLogin(*form)->isChecked());
    }

    // Quitting a first start that was never set up, by Escape and Yes or by SIGTERM, leaves
    // no entry: the next login would only bring the same question back.
    void anUnconfiguredFirstStartLeavesNoAutostartEntry_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("Escape, then Yes") << false;
        QTest::newRow("SIGTERM") << true;
    }

    void anUnconfiguredFirstStartLeavesNoAutostartEntry() {
        QFETCH(bool, bySignal);
        const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") +
                              QStringLiteral("/autostart/treewarden.desktop");
        QFile::remove(entry);
        auto form = shownForm();
        // The fixture collects the texts, so this also shows that an end before set-up begins with
        // one message and not more.
        QCOMPARE(boxes_, QStringList{kDirectoryMessage});  // first the message, then the window
        QVERIFY(startAtLogin(*form)->isChecked());
        QSignalSpy ending(form.get(), &tw::Form1::ending);
        if (bySignal) {
            // The signal goes to the test process itself and would end it if the window had not
            // put a handler in place during startUp().
            QCOMPARE(::raise(SIGTERM), 0);
        } else {
            tw::MessageBox::setAnswerer(
                [](const tw::MessageBoxRecord&) { return QMessageBox::Yes; });
            QTest::keyClick(form.get(), Qt::Key_Escape);
        }
        // Waits because the signal is handled later, on the event loop; for the Escape row the
        // count is reached already.
        QTRY_COMPARE(ending.size(), 1);
        QVERIFY(!QFile::exists(entry));
        // Checks the folder as well as the file: it was not made, or it is empty. An entry written
        // under another name would be caught here.
        QVERIFY(!QDir(QFileInfo(entry).path()).exists() || QDir(QFileInfo(entry).path()).isEmpty());
    }

    void execArgumentsAreQuotedAsDesktopEntriesWantThem_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // moc misreads raw strings that hold quotes, so these are written with escapes.
        // NOLINTBEGIN(modernize-raw-string-literal)
        QTest::newRow("plain") << "/usr/bin/treewarden"
                               << "\"/usr/bin/treewarden\"";
        QTest::newRow("blank") << "/opt/my apps/treewarden"
                               << "\"/opt/my apps/treewarden\"";
        // Escaped inside the quotes, then each backslash once more as a string value.
        QTest::newRow("quote, backtick, dollar") << "/x/a\"b`c$d/treewarden"
                                                 << "\"/x/a\\\\\"b\\\\`c\\\\$d/treewarden\"";
        // The single backslash is doubled inside the quotes and doubled again as a string value,
        // so the result holds four.
        QTest::newRow("backslash") << "/x/a\\b/treewarden"
                                   << "\"/x/a\\\\\\\\b/treewarden\"";
        // A percent sign starts a field code in an Exec line, so one that is meant literally is
        // written twice.
        QTest::newRow("percent") << "/x/100%/treewarden"
                                 << "\"/x/100%%/treewarden\"";
        // A tab is written as a backslash and the letter t. It has just one backslash, since this
        // escape belongs to the string value and is not escaped a second time.
        QTest::newRow("tab") << "/x/a\tb/treewarden"
                             << "\"/x/a\\tb/treewarden\"";
        // NOLINTEND(modernize-raw-string-literal)
    }

    void execArgumentsAreQuotedAsDesktopEntriesWantThem() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(tw::execArgument(path), exec);
    }

    // Each row: a box of the lower band and the setting of its own that it shows and saves.
    void theLowerBoxesAreSettingsOfTheirOwn_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::newRow("precise report") << "preciseReport"
                                        << "Reporting/Precise";
        QTest::newRow("every file") << "everyFile"
                                    << "Reporting/EveryFile";
    }

    void theLowerBoxesAreSettingsOfTheirOwn() {
        QFETCH(QString, box);
        QFETCH(QString, key);
        {
            // The inner block matters: the QSettings object writes its values to the file when it
            // is destroyed, and that has to happen before the form reads the store.
            QSettings store = rawStore();
            store.setValue(key, QStringLiteral("Y"));
        }
        auto form = makeForm();
        form->startUp();
        auto* check = form->findChild<QCheckBox*>(box);
        QVERIFY(check->isChecked());
        QVERIFY(check->sizeHint().width() <= check->width());  // its caption is not cut off
        // Compared with the places of the other controls of the window itself. Those inside Frame1
        // are not in the list, because their positions count from the frame; the frame stands for
        // them.
        const QRect band = check->geometry();
        for (const char* name :
             {"Label2", "Text2", "Label6", "Text6", "Label3", "Text3", "VScroll1", "Label4",
              "Text4", "VScroll2", "Label5", "Label7", "Frame1", "startAtLogin", "preciseReport",
              "everyFile", "reportPathLabel", "openReportButton"}) {
            auto* other = form->findChild<QWidget*>(name);
            // The list holds the box under test too, so the box is allowed to overlap itself.
            QVERIFY2(other == check || !band.intersects(other->geometry()), name);
        }
        check->setChecked(false);
        form->endProgram();
        QCOMPARE(rawStore().value(key).toString(), QStringLiteral("N"));
    }

    // The monitor follows the box. Ticked and the window closed, the first period reports by
    // name once (no change since the last one is lost) and says so; then each change once.
    // Cleared again, by name at once.
    void theMonitorReportsAsTheBoxSays() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        // With nothing stored under Reporting/Precise the monitor reports by name.
        QVERIFY(reportsByName(*form));
        // Reads the monitor when it is called, not when it is made. The monitor's own thread
        // writes these results, so it is used after the runner has come to rest.
        const auto changes = [&] {
            return tw::test::changeLines(tw::test::sessionOf(*form).monitor());
        };

        form->mnuSettingsClick();
        preciseReport(*form)->setChecked(true);
        pressCloseBox(*form);
        waitForBaseline(*form);
        // Made after the new baseline has ended, so that it counts the messages of the cycle
        // alone.
        QSignalSpy messages(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        // The file keeps its name and changes its folder, which a report by name can recognise as
        // a move. That matters because the first cycle after ticking still works that way.
        std::filesystem::rename(*folder_ / "tree/a/x.txt", *folder_ / "tree/b/x.txt");
        runCycle(*form);
        QCOMPARE(changes(), std::vector<std::string>{"Moved: x.txt From  a To  b"});
        // One message: the change, then why it was reported by name.
        QCOMPARE(messages.size(), 1);
        // The arguments of the signal are the title, then the text.
        const QString told = messages[0][1].toString();
        QVERIFY2(told.startsWith(
                     QStringLiteral("1 change in %1. Reported by name this time: ").arg(tree())),
                 qPrintable(told));
        QVERIFY(told.contains(QStringLiteral("no precise snapshot yet")));

        // Now the name itself changes. The precise report ties both names to one file and gives
        // their paths from the tree, where the cycle before gave the name and two folders.
        std::filesystem::rename(*folder_ / "tree/b/x.txt", *folder_ / "tree/b/z.txt");
        runCycle(*form);
        QCOMPARE(changes(), std::vector<std::string>{"Moved: b/x.txt To b/z.txt"});
        QVERIFY(std::filesystem::exists(*folder_ / ".TWPreciseSnapshot"));

        form->mnuSettingsClick();
        preciseReport(*form)->setChecked(false);
        pressCloseBox(*form);
        waitForBaseline(*form);
        QVERIFY(reportsByName(*form));
        form->endProgram();
        QCOMPARE(rawStore().value(QStringLiteral("Reporting/Precise")).toString(),
                 QStringLiteral("N"));
    }

    // Ticked, the next start takes a new baseline of every file and says so, and hidden names
    // and names without a dot are reported from then on; cleared, a new baseline again, and
    // nothing reads as deleted that is merely no longer tracked.
    void theMonitorTracksEveryFileAsTheBoxSays() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        const auto changes = [&] {
            return tw::test::changeLines(tw::test::sessionOf(*form).monitor());
        };
        // Goes the way a user would: open the settings, set the box, close the window. The spy is
        // made first, because the message about the new baseline can arrive as soon as the window
        // is closed.
        const auto restartWith = [&](bool everyFile) {
            QSignalSpy messages(&tw::test::trayOf(*form), &tw::Module1::messageShown);
            form->mnuSettingsClick();
            tw::test::controlOf<QCheckBox>(*form, "everyFile")->setChecked(everyFile);
            pressCloseBox(*form);
            waitForBaseline(*form);
            // Looks through the messages for the title instead of counting them, so that another
            // message beside it does no harm.
            QTRY_VERIFY(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
                return message[0].toString() == QStringLiteral("A new baseline was taken");
            }));
        };
        // Both files are there before the box is ticked. They become part of the new baseline, so
        // the cycle after it reports just the two files written later.
        folder_->writeFile("tree/a/README", "r");
        folder_->writeFile("tree/a/.hidden", "h");

        restartWith(true);
        folder_->writeFile("tree/b/LICENSE", "l");
        folder_->writeFile("tree/b/.env", "e");
        runCycle(*form);
        QCOMPARE(changes(),
                 (std::vector<std::string>{"Added: .env To  b", "Added: LICENSE To  b"}));

        // The tree now holds four names that are no longer tracked. Compared with the baseline of
        // every file they would read as deleted; the cycle finds no changes because the baseline
        // was taken anew.
        restartWith(false);
        runCycle(*form);
        QCOMPARE(form->lastCycle(), std::optional(tw::CycleOutcome::Result::NoChanges));
        form->endProgram();
        QCOMPARE(rawStore().value(QStringLiteral("Reporting/EveryFile")).toString(),
                 QStringLiteral("N"));
    }

    void theWindowSaysWhereTheReportIsAndOpensIt() {
        tw::test::DesktopOpener opened;
        auto form = makeForm();
        form->startUp();
        const QString report = QString::fromStdString(*folder_ / "TWReport.txt");
        const auto* where = tw::test::controlOf<QLabel>(*form, "reportPathLabel");
        // The label has to cut a long path to its width, so the tip holds the whole of it.
        QCOMPARE(where->toolTip(), report);
        QVERIFY(where->text().startsWith(QStringLiteral("Report: ")));
        QVERIFY(where->sizeHint().width() <= where->width());  // shortened to fit
        QTest::keyClick(tw::test::controlOf(*form, "openReportButton"), Qt::Key_Space);
        // The mnemonic needs an active window, while the space key above is sent straight to the
        // button.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_O, Qt::AltModifier);  // its mnemonic presses it
        const QString url = QUrl::fromLocalFile(report).toString();
        // Two addresses, one for the space key and one for Alt+O. The opener runs as a process of
        // its own and writes when it gets there, hence the wait.
        QTRY_COMPARE(opened.urls(), (QStringList{url, url}));
    }

    void firstLaunchWithAnEmptyStore() {
        auto form = makeForm();
        form->startUp();
        QCOMPARE(boxes_, QStringList{kDirectoryMessage});
        QVERIFY(form->isVisible());
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->windowTitle(), QStringLiteral("Treewarden"));
        QVERIFY(!form->windowIcon().isNull());
        QCOMPARE(form->Text3->text(), QStringLiteral("00"));
        QCOMPARE(form->Text4->text(), QStringLiteral("00"));
        QCOMPARE(form->Text5->text(), QString());
        QVERIFY(!form->Check1->isChecked());
        QCOMPARE(form->Text1, QStringLiteral("."));
        // The flag file is written at start-up even though monitoring did not start, so the next
        // start is not held back by it.
        QCOMPARE(readFlag(), std::string("1\r\n"));
    }

    // Each row: the settings, and the one message expected (none: monitoring starts).
    void checksOfTheStartInTheirOrder_data() {
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("sendEmail");
        QTest::addColumn<QString>("toList");
        QTest::addColumn<QString>("message");
        // The rows are made before init() has made the folder, so tree() cannot be used here; the
        // test puts the real path in place of the mark.
        const QString valid = QStringLiteral("<tree>");
        const QString missing = QStringLiteral("<tree>/missing");
        const QString file = QStringLiteral("<tree>/a/x.txt");
        QTest::newRow("no directory") << ""
                                      << "1"
                                      << "0"
                                      << ""
                                      << "" << kDirectoryMessage;
        QTest::newRow("blanks only") << "   "
                                     << "1"
                                     << "0"
                                     << ""
                                     << "" << kDirectoryMessage;
        // Several things are wrong here, and the missing directory alone is told: the first two
        // checks end the start, each with its own message.
        QTest::newRow("no directory nor recipients") << ""
                                                     << "0"
                                                     << "0"
                                                     << "Y"
                                                     << "" << kDirectoryMessage;
        QTest::newRow("no recipients") << valid << "0"
                                       << "5"
                                       << "Y"
                                       << "" << kRecipientsMessage;
        // The directory does not exist and the period is 0 as well, yet the recipients come first.
        QTest::newRow("no recipients, before the directory check") << missing << "0"
                                                                   << "0"
                                                                   << "Y"
                                                                   << "" << kRecipientsMessage;
        // Blanks count as recipients, although blanks alone do not count as a directory.
        QTest::newRow("recipients of blanks pass") << valid << "0"
                                                   << "5"
                                                   << "Y"
                                                   << "   " << QString();
        QTest::newRow("no recipients needed without mail") << valid << "0"
                                                           << "5"
                                                           << "N"
                                                           << "" << QString();
        QTest::newRow("period 0") << valid << "0"
                                  << "0"
                                  << ""
                                  << "" << kPeriodMessage;
        QTest::newRow("invalid directory") << missing << "2"
                                           << "0"
                                           << ""
                                           << "" << kDirectoryInvalidMessage;
        // The period and the existence of the directory are checked together, so both findings
        // come in one box.
        QTest::newRow("invalid directory, period 0") << missing << "0"
                                                     << "0"
                                                     << ""
                                                     << "" << kBothMessage;
        // A path that exists is enough; the check does not ask whether it is a folder.
        QTest::newRow("a file passes") << file << "0"
                                       << "1"
                                       << ""
                                       << "" << QString();
        QTest::newRow("blanks around the directory") << "  " + valid + "  "
                                                     << "0"
                                                     << "1"
                                                     << ""
                                                     << "" << QString();
        QTest::newRow("a line break in the directory, after the others")
            << valid + QStringLiteral("/line\nbreak") << "0"
            << "1"
            << ""
            << "" << kLineBreakMessage;
    }

    void checksOfTheStartInTheirOrder() {
        QFETCH(QString, startDir);
        QFETCH(QString, hours);
        QFETCH(QString, minutes);
        QFETCH(QString, sendEmail);
        QFETCH(QString, toList);
        QFETCH(QString, message);
        {
            tw::SettingsStore store;
            // replace() changes the variable itself, so startDir holds the real path from here on.
            // The lines below depend on that.
            store.write(tw::setting::StartDir,
                        startDir.replace(QStringLiteral("<tree>"), tree()).toStdString());
            if (startDir.contains(QLatin1Char('\n'))) {
                // The folder is made so that it passes the check for a valid directory; otherwise
                // that message would come first and the line break would not be reached.
                std::filesystem::create_directories(startDir.toStdString());  // it exists
            }
            store.write(tw::setting::TimeSetHrs, hours.toStdString());
            store.write(tw::setting::TimeSetMins, minutes.toStdString());
            store.write(tw::setting::SendEmail, sendEmail.toStdString());
            store.write(tw::setting::ToList, toList.toStdString());
            QVERIFY(store.save());
        }
        auto form = makeForm();
        form->startUp();
        if (message.isEmpty()) {
            // An empty message in the row means that no box may appear at all, not that its text
            // does not matter.
            QCOMPARE(boxes_, QStringList());
            QVERIFY(form->inTrayMode());
            QVERIFY(form->Timer1->isActive());
            // The monitor gets the path without the blanks around it; for the other rows trimming
            // changes nothing.
            QCOMPARE(QString::fromStdString(form->ParentDir), startDir.trimmed());
            waitForBaseline(*form);
        } else {
            QCOMPARE(boxes_, QStringList{message});
            QVERIFY(!form->inTrayMode());
            QVERIFY(!form->Timer1->isActive());
            QVERIFY(form->isVisible());
            // No baseline was taken: a failed check ends the start before anything is read from
            // the tree.
            QVERIFY(!form->lastBaseline());
        }
    }

    void periodOfOneHourThirtyIs5400Seconds() {
        storeValidSettings();
        {
            tw::SettingsStore store;
            // Written over the valid settings: the directory stays, and the minutes go from 1 to
            // 30. One hour and 30 minutes make 3600 + 1800 = 5400 seconds.
            store.write(tw::setting::TimeSetHrs, "1");
            store.write(tw::setting::TimeSetMins, "30");
            QVERIFY(store.save());
        }
        auto form = makeForm();
        form->startUp();
        QCOMPARE(form->PollSeconds, 5400);
        QCOMPARE(form->Text3->text(), QStringLiteral("01"));
        QCOMPARE(form->Text4->text(), QStringLiteral("30"));
        // The period is counted from the start of monitoring, though no check has run yet. The
        // first cycle is therefore due one whole period later.
        QCOMPARE(form->LastCheckTime, clock_.wall);
        waitForBaseline(*form);
    }

    void scrollBarsShowTwoDigits() {
        auto form = makeForm();
        // Works on a form that was not started, so the fields follow the bars from the moment the
        // window is built.
        form->VScroll1->setValue(7);
        form->VScroll2->setValue(45);
        QCOMPARE(form->Text3->text(), QStringLiteral("07"));
        QCOMPARE(form->Text4->text(), QStringLiteral("45"));
        form->VScroll2->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(form->Text4->text(), QStringLiteral("00"));
    }

    void storedPeriodsThatAreNotWholeNumbersInRange_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        // The same text is stored as hours and as minutes, so one row shows both limits: 75
        // becomes 23 hours and 59 minutes.
        QTest::newRow("5") << "5" << 5 << 5;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("0") << "0" << 0 << 0;
        QTest::newRow("leading zero") << "07" << 7 << 7;
        QTest::newRow("blanks") << " 3 " << 3 << 3;
        QTest::newRow("out of range") << "75" << 23 << 59;
        QTest::newRow("huge") << "99999999999999999999999" << 23 << 59;
        QTest::newRow("negative") << "-4" << 0 << 0;
        // A fraction is rounded to the nearest whole number, here 7.6 to 8, and not cut to 7.
        QTest::newRow("fraction") << "7.6" << 8 << 8;
        QTest::newRow("text") << "abc" << 0 << 0;
        // The whole text has to be a number. A 5 followed by a letter counts as 0, not as 5.
        QTest::newRow("number and text") << "5x" << 0 << 0;
        // Some number parsers accept this word. It has to end as 0 like other text and must not
        // reach the scroll bars as a value.
        QTest::newRow("not a number") << "nan" << 0 << 0;
    }

    void storedPeriodsThatAreNotWholeNumbersInRange() {
        QFETCH(QString, stored);
        QFETCH(int, hours);
        QFETCH(int, minutes);
        {
            tw::SettingsStore store;
            store.write(tw::setting::TimeSetHrs, stored.toStdString());
            store.write(tw::setting::TimeSetMins, stored.toStdString());
            QVERIFY(store.save());
        }
        auto form = makeForm();
        form->startUp();
        QCOMPARE(form->VScroll1->value(), hours);
        QCOMPARE(form->VScroll2->value(), minutes);
        QCOMPARE(form->Text3->text(), QStringLiteral("%1").arg(hours, 2, 10, QLatin1Char('0')));
        QCOMPARE(form->Text4->text(), QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')));
    }

    void sendEmailIsCheckedUnlessEmptyOrN_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("empty") << "" << false;
        // The comparison is exact: the single capital letter N and the empty text leave the box
        // clear. A small n, the word No and even a blank tick it.
        QTest::newRow("N") << "N" << false;
        QTest::newRow("Y") << "Y" << true;
        QTest::newRow("lower-case n") << "n" << true;
        QTest::newRow("No") << "No" << true;
        QTest::newRow("blank") << " " << true;
    }

    void sendEmailIsCheckedUnlessEmptyOrN() {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        {
            tw::SettingsStore store;
            store.write(tw::setting::SendEmail, stored.toStdString());
            QVERIFY(store.save());
        }
        auto form = makeForm();
        form->startUp();
        QCOMPARE(form->Check1->isChecked(), checked);
    }

    void textsAreTrimmedOnLoadAsTheyAlwaysWere() {
        {
            tw::SettingsStore store;
            store.write(tw::setting::StartDir, "  /srv/data  ");
            // Blanks go from the two ends of the whole text. Those inside, here a blank before the
            // semicolon and a tab after it, are kept for whoever splits the list.
            store.write(tw::setting::SkipDir, " /srv/data/tmp ;\t/x ");
            store.write(tw::setting::ToList, "  a@example.org ; b@example.org ");
            QVERIFY(store.save());
        }
        auto form = makeForm();
        form->startUp();
        QCOMPARE(form->Text2->text(), QStringLiteral("/srv/data"));
        QCOMPARE(form->Text6->text(), QStringLiteral("/srv/data/tmp ;\t/x"));
        // The recipients are shown as stored, blanks included; they are trimmed when they are
        // saved instead.
        QCOMPARE(form->Text5->text(), QStringLiteral("  a@example.org ; b@example.org "));
    }

    void settingsAreSavedByTheirRules() {
        auto form = makeForm();
        form->startUp();
        // On saving, the directory and the skip list keep their blanks while the recipients lose
        // those at the ends. On loading it is the other way round.
        form->Text2->setText(QStringLiteral("  /srv/data  "));
        form->Text6->setText(QStringLiteral(" tmp "));
        form->VScroll1->setValue(0);
        form->VScroll2->setValue(7);
        form->Check1->setChecked(true);
        form->Text5->setText(QStringLiteral("  a@example.org;b@example.org  "));
        form->endProgram();
        QSettings store = rawStore();
        store.beginGroup(QStringLiteral("UserSettings"));
        QCOMPARE(store.value(QStringLiteral("StartDir")).toString(),
                 QStringLiteral("  /srv/data  "));
        QCOMPARE(store.value(QStringLiteral("SkipDir")).toString(), QStringLiteral(" tmp "));
        // Stored as a plain number, without the leading zero that the field shows.
        QCOMPARE(store.value(QStringLiteral("TimeSetHrs")).toString(), QStringLiteral("0"));
        QCOMPARE(store.value(QStringLiteral("TimeSetMins")).toString(), QStringLiteral("7"));
        QCOMPARE(store.value(QStringLiteral("SendEmail")).toString(), QStringLiteral("Y"));
        QCOMPARE(store.value(QStringLiteral("ToList")).toString(),
                 QStringLiteral("a@example.org;b@example.org"));

        // And read back: the blanks typed around the directory never reach the monitor.
        form.reset();
        auto next = makeForm();
        // Cleared before the start, so that the tick found afterwards can come from nowhere but
        // the store.
        next->Check1->setChecked(false);
        next->startUp();
        QCOMPARE(next->Text2->text(), QStringLiteral("/srv/data"));
        QCOMPARE(next->VScroll2->value(), 7);
        QVERIFY(next->Check1->isChecked());
        next->Check1->setChecked(false);
        next->endProgram();
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/SendEmail")).toString(),
                 QStringLiteral("N"));
    }

    void startFlagHolding0HoldsMonitoringBackUntilTheWindowCloses() {
        storeValidSettings();
        // Written before the start, because that is when the flag is read. The settings are valid,
        // so the flag is the sole reason for the window to stay.
        folder_->writeFile("TWini.txt", "0\r\n");
        auto form = makeForm();
        form->startUp();
        QCOMPARE(boxes_, QStringList());
        QVERIFY(form->isVisible());
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        // Start-up leaves a 0 as it is. Writing a 1 here would lift the hold without the user
        // having closed the window.
        QCOMPARE(readFlag(), std::string("0\r\n"));

        // Closing the window sets the flag to 1 first and then starts monitoring, so the hold is
        // over for later starts as well.
        pressCloseBox(*form);
        QCOMPARE(readFlag(), std::string("1\r\n"));
        QVERIFY(form->inTrayMode());
        QVERIFY(form->Timer1->isActive());
        QVERIFY(!form->hasEnded());
        waitForBaseline(*form);
    }

    // What the start flag holds when the start of monitoring reads it, one case of each rule
    // (the rules themselves are in start_flag_test): the window starts, stays, rewrites.
    void startFlagContents_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QByteArray>("afterwards");
        QTest::newRow("1") << true << QByteArray("1\r\n") << true << QByteArray("1\r\n");
        QTest::newRow("0") << true << QByteArray("0") << false << QByteArray("0");
        QTest::newRow("empty") << true << QByteArray() << true << QByteArray("1\r\n");
        QTest::newRow("removed after start-up")
            << false << QByteArray() << true << QByteArray("1\r\n");
    }

    void startFlagContents() {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(bool, starts);
        QFETCH(QByteArray, afterwards);
        auto form = makeForm();
        form->startUp();  // empty store: shown, with the directory message
        QCOMPARE(boxes_.size(), 1);
        if (present) {
            // Start-up has written the flag already, so the content to be tested is put in its
            // place afterwards, just before the start of monitoring reads it.
            folder_->writeFile("TWini.txt", content.toStdString());
        } else {
            std::remove(flagPath().c_str());
        }
        form->Text2->setText(tree());
        form->VScroll2->setValue(1);
        // Starts monitoring directly. The close box would set the flag to 1 first, and the content
        // of the row would not be seen.
        form->Command1();
        QCOMPARE(boxes_.size(), 1);  // a flag that holds monitoring back says nothing
        QCOMPARE(form->inTrayMode(), starts);
        QCOMPARE(form->Timer1->isActive(), starts);
        QCOMPARE(QByteArray::fromStdString(readFlag()), afterwards);
        // For the row that holds monitoring back there is no baseline, and the wait ends at once.
        waitForBaseline(*form);
    }

    void closeBoxWithFailingSettingsKeepsTheWindowAndSaves() {
        auto form = makeForm();
        form->startUp();
        form->Text6->setText(QStringLiteral("kept"));
        pressCloseBox(*form);
        // One message from start-up and one from the close. The settings are saved although the
        // second check failed too, so what was typed is not lost.
        QCOMPARE(boxes_, (QStringList{kDirectoryMessage, kDirectoryMessage}));
        QVERIFY(form->isVisible());
        QVERIFY(!form->hasEnded());
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/SkipDir")).toString(),
                 QStringLiteral("kept"));
    }

    void anotherMonitorOfTheDataFolderHoldsMonitoringBack() {
        storeValidSettings();
        // Takes the lock of the data folder before the form starts. The holder is a process with
        // an id of its own, and the message has to name it by that id.
        auto other = std::make_unique<tw::test::LockHolder>(programFolder(),
                                                            tw::test::LockHolder::Kind::DataFolder);
        auto form = makeForm();
        form->startUp();
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0], QStringLiteral("Treewarden cannot monitor now: form1_test (process %1) "
                                           "is using the data folder %2 (its snapshot and "
                                           "report). End it, then close this window to start "
                                           "monitoring.")
                                .arg(other->pid())
                                .arg(QString::fromStdString(programFolder())));
        QVERIFY(form->isVisible());
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        // The report belongs to the other monitor meanwhile.
        QVERIFY(!std::filesystem::exists(*folder_ / "TWReport.txt"));

        // The hold is not remembered: each close of the window tries for the lock again, and no
        // restart is needed.
        other.reset();  // it ends: the next close of the window starts monitoring
        pressCloseBox(*form);
        QCOMPARE(boxes_.size(), 1);
        QVERIFY(form->inTrayMode());
        QVERIFY(std::filesystem::exists(*folder_ / "TWReport.txt"));
        waitForBaseline(*form);
    }

    void aDataFolderOthersMayWriteInIsNotMonitored() {
        storeValidSettings();
        const std::string folder = folder_->path();
        // Set with chmod, which the umask does not touch, so the folder really has the permissions
        // that the message quotes.
        QCOMPARE(::chmod(folder.c_str(), 0777), 0);
        auto form = makeForm();
        form->startUp();
        QCOMPARE(boxes_.size(), 1);
        // The folder appears twice in the text, and a single arg() fills both places.
        QCOMPARE(boxes_[0],
                 QStringLiteral("Treewarden cannot monitor: the data folder %1 is writable by "
                                "others (permissions 0777); it must be yours and writable by you "
                                "alone: chmod 700 %1.")
                     .arg(QString::fromStdString(folder)));
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        // The folder is refused before anything is written into it.
        QVERIFY(!std::filesystem::exists(*folder_ / "TWReport.txt"));

        QCOMPARE(::chmod(folder.c_str(), 0700), 0);  // the fix it named
        pressCloseBox(*form);
        QCOMPARE(boxes_.size(), 1);
        QVERIFY(form->inTrayMode());
        waitForBaseline(*form);
    }

    // What a second start of the program does, from a thread of its own: the window's
    // thread must go on to answer it.
    bool secondStartHandsOver() {
        // The path is copied into the lambda, so the thread does not read the fixture while the
        // window's thread is at work.
        auto handedOver = std::async(std::launch::async, [folder = programFolder()] {
            return tw::handOverTo(folder, std::chrono::milliseconds(0));
        });
        QElapsedTimer waited;
        waited.start();
        // Asks without waiting whether the answer is there and lets the event loop run in between.
        // Waiting on the future here would block the very thread that has to answer, and neither
        // side would get on. After ten seconds it gives up.
        while (handedOver.wait_for(0s) != std::future_status::ready && waited.elapsed() < 10000) {
            QTest::qWait(10);  // the window's thread answers meanwhile
        }
        // get() would wait if the result were not there, so it is called after the check. Time
        // running out and a refusal both give false.
        return handedOver.wait_for(0s) == std::future_status::ready && handedOver.get();
    }

    void aSecondStartShowsTheSettingsWindowAsSettingsDoes() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        QVERIFY(form->inTrayMode());
        QVERIFY(secondStartHandsOver());
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->isVisible() && !form->isMinimized());

        // Shown already: it stays shown, and the second start is still answered.
        QVERIFY(secondStartHandsOver());
        QVERIFY(form->isVisible());
    }

    void aSocketLeftByACrashIsReplacedAndNoOneElseListens() {
        // What a program that was killed leaves behind: a socket file that nobody serves, in
        // the folder it made.
        const QString name = tw::secondStartsSocket(programFolder());
        // The folder of the socket is made with the program's own function, so the form finds it
        // as a killed program would have left it.
        QVERIFY(
            tw::makePrivateFolder(QFile::encodeName(QFileInfo(name).path()).toStdString()).ok());
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        // Copies the path without an end mark; the structure was zeroed above, which supplies it.
        // The path has to be shorter than sun_path, about a hundred bytes.
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        // bind() creates the socket file, and closing the descriptor does not remove it. As
        // listen() was not called, a connection to it is refused.
        QCOMPARE(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        QVERIFY(QFile::exists(name));
        QVERIFY(!secondStartHandsOver());  // nobody answers: that start would run itself

        auto form = makeForm();
        form->startUp();  // empty store: the window is shown
        QVERIFY(secondStartHandsOver());
        // Qt reports the rights of the owner twice when the file belongs to the current user, as
        // owner and as user. The six flags together mean 0700, with nothing for the group or
        // others.
        QVERIFY(QFileInfo(name).permissions() ==
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                 QFile::WriteUser | QFile::ExeUser));
        form.reset();
        QVERIFY(!QFile::exists(name));  // gone with the window
    }

    void trayModeWithoutANotificationAreaMinimises() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        QVERIFY(form->inTrayMode());
        QVERIFY(form->isMinimized());
        QVERIFY(!form->isHidden());  // still there to be restored or closed
        tw::Module1& tray = tw::test::trayOf(*form);
        // The icon object exists although the platform cannot show it, so menu and tip can be
        // tested here.
        QVERIFY(tray.TrayIconData != nullptr);
        QVERIFY(tray.TrayIconData->toolTip().startsWith(
            QStringLiteral("Treewarden. RightClick: menu\n")));
        QCOMPARE(tray.TrayIconData->contextMenu(), &tray.mnuTrayOptions);
        // Open Report, Recent Changes, Check Now and Pause above the items it always had,
        // which keep their order and mnemonics.
        QStringList items;
        // Separators have no text and are noted as a dash, so that their place in the menu is
        // compared too.
        for (const QAction* item : tray.mnuTrayOptions.actions()) {
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        QCOMPARE(items, (QStringList{"Open &Report", "Recent &Changes", "Check &Now",
                                     "&Pause Monitoring", "&Settings", "-", "E&xit"}));
        QVERIFY(!tray.TrayIconData->icon().isNull());
        waitForBaseline(*form);
    }

    void settingsAndCloseStartANewPeriod() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        // There was no snapshot in the new folder, so the first baseline had to come from a scan.
        QCOMPARE(form->lastBaseline()->fromSnapshot, false);

        form->mnuSettingsClick();
        QVERIFY(!form->inTrayMode());
        QVERIFY(tw::test::trayOf(*form).TrayIconData == nullptr);
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->isVisible() && !form->isMinimized());

        // More than a whole period passes while the settings are open. The close then counts the
        // period from its own time, so no cycle is due at once.
        clock_.advance(90s);
        QSignalSpy baselines(form.get(), &tw::Form1::baselineFinished);
        pressCloseBox(*form);
        QVERIFY(form->inTrayMode());
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->LastCheckTime, clock_.wall);
        QTRY_COMPARE(baselines.size(), 1);
        // The snapshot of the first baseline still belongs to the same directory and settings, so
        // no new scan is needed.
        QVERIFY(form->lastBaseline()->fromSnapshot);  // same directory: read back
    }

    void aSnapshotThatIsNotTheOneWrittenIsSaidInATrayMessage() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        form->mnuSettingsClick();
        const std::string snapshot = folder_->readFile("TWFilesSnapshot.txt");
        // The search starts before the final line end and finds the one before it; adding 2 keeps
        // that one. From a, line end, b, line end there remains a with its line end. What is left
        // is a well-formed file, so the loss shows only by comparison with what was written.
        folder_->writeFile("TWFilesSnapshot.txt",  // its last entry cut off, at a line end
                           snapshot.substr(0, snapshot.rfind("\r\n", snapshot.size() - 3) + 2));
        QSignalSpy messages(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        pressCloseBox(*form);
        waitForBaseline(*form);
        QVERIFY(!form->lastBaseline()->fromSnapshot);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QStringLiteral("A new baseline was taken"));
        // A new baseline means that changes since the last cycle are not reported, so the message
        // has to give the reason for it.
        QVERIFY(messages[0][1].toString().contains(
            QStringLiteral("is not the one the last cycle wrote")));
        form->endProgram();
    }

    void restoringOrClosingTheMinimisedWindowIsSettingsOrExit() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        QVERIFY(form->isMinimized());
        // No menu is used: the window notices that it is no longer minimised and leaves tray mode
        // as Settings would. The change may arrive through the event loop, hence the wait.
        form->showNormal();  // as the task bar restores it
        QTRY_VERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->isVisible());

        pressCloseBox(*form);  // back to monitoring
        QVERIFY(form->inTrayMode());
        form->Text6->setText(QStringLiteral("/kept"));
        // The same close box that started monitoring two steps earlier now ends the program,
        // because the window is in tray mode.
        pressCloseBox(*form);  // closing the stand-in for the icon
        QVERIFY(form->hasEnded());
        QVERIFY(!form->inTrayMode());
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/SkipDir")).toString(),
                 QStringLiteral("/kept"));
    }

    void exitSavesTheSettingsOfTheHiddenWindow() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        // With the file gone, finding it again at the end shows that Exit itself writes the flag.
        std::remove(flagPath().c_str());
        form->VScroll1->setValue(4);  // the window holds more than the store
        QSignalSpy ending(form.get(), &tw::Form1::ending);
        // Goes through the menu item and not the handler, so the connection between the two is
        // tested as well.
        tw::test::trayOf(*form).mnuExit->trigger();
        QCOMPARE(ending.size(), 1);
        QVERIFY(form->hasEnded());
        QVERIFY(!form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->isHidden());
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/TimeSetHrs")).toString(),
                 QStringLiteral("4"));
        QCOMPARE(readFlag(), std::string("1\r\n"));
    }

    void endSignalsEndTheProgramAsExitDoes_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void endSignalsEndTheProgramAsExitDoes() {
        QFETCH(int, signalNumber);
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        form->Text6->setText(QStringLiteral("/skip"));
        QSignalSpy ending(form.get(), &tw::Form1::ending);
        // The handler of a signal may do very little, so the end itself follows on the event loop.
        // The test waits for it instead of checking at once.
        QCOMPARE(::raise(signalNumber), 0);
        QTRY_COMPARE(ending.size(), 1);
        QVERIFY(!form->inTrayMode());
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/SkipDir")).toString(),
                 QStringLiteral("/skip"));
    }

    void aCloseFromTheProgramIsNotCancelled() {
        auto form = makeForm();
        form->startUp();
        form->Text5->setText(QStringLiteral("me@example.org"));
        // True means that the close was accepted. The close box would have been turned down here,
        // since there is no directory to monitor.
        QVERIFY(form->close());
        QVERIFY(form->hasEnded());
        QCOMPARE(boxes_, QStringList{kDirectoryMessage});  // no new start of monitoring
        QCOMPARE(rawStore().value(QStringLiteral("UserSettings/ToList")).toString(),
                 QStringLiteral("me@example.org"));
    }

    void theRealBoxIsAnInformationWithOk() {
        // Takes the fixture's answerer away, so that a real message box opens.
        tw::MessageBox::setAnswerer({});
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        bool onlyOk = false;
        // The box runs an event loop inside startUp(), which does not return until it is answered.
        // The timer therefore has to be running before; its ticks arrive inside that loop.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            // Stopped before the click, so that no further tick looks for a box that is closing.
            poll.stop();
            icon = box->icon();
            title = box->windowTitle();
            text = box->text();
            onlyOk = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                // Reached when the box has no OK button. Closing it lets startUp() return, and the
                // test fails on its checks instead of hanging.
                box->close();
            }
        });
        poll.start(10);
        auto form = makeForm();
        form->startUp();
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(title, QStringLiteral("Treewarden"));
        QCOMPARE(text, kDirectoryMessage);
        QVERIFY(onlyOk);
        QVERIFY(form->isVisible());
    }

    void aLongBaselineScanLeavesTheWindowFree() {
        storeValidSettings();
        Gate gate;
        fileSystem_.beforeListing([&gate](const std::string&) { gate.pass(); });
        auto form = makeForm();
        // Declared after the form and so run before the form is destroyed. The form waits for the
        // monitor's thread as it goes; with the gate still shut after a failed check, that wait
        // would not end.
        const auto openGate = qScopeGuard([&] { gate.open(); });
        QList<tw::BaselineOutcome> outcomes;
        connect(form.get(), &tw::Form1::baselineFinished,
                [&] { outcomes << *form->lastBaseline(); });

        form->startUp();  // returns while the scan is held
        QTRY_VERIFY(gate.waiting >= 1);
        QVERIFY(form->inTrayMode());
        QVERIFY(tw::test::runnerOf(*form).busy());

        // Settings and a close during the scan: the second start waits for the first.
        form->mnuSettingsClick();
        QVERIFY(form->isVisible());
        // The second start has other settings than the first, so the results below show which of
        // the two scans they belong to.
        form->Text6->setText(tree() + QStringLiteral("/b"));
        pressCloseBox(*form);
        QVERIFY(form->inTrayMode());
        // Nothing has ended yet: the stopped scan is still inside the gate, and the new one stands
        // behind it.
        QVERIFY(outcomes.isEmpty());

        gate.open();
        QTRY_COMPARE(outcomes.size(), 2);
        // The first scan is told to stop but still reports its end, so two outcomes arrive, the
        // cancelled one first.
        QVERIFY(outcomes[0].scan.cancelled);
        QVERIFY2(outcomes[1].usable(), outcomes[1].scan.cancelled ? "cancelled" : "root error");
        QVERIFY(!outcomes[1].fromSnapshot);  // the stopped scan wrote no snapshot
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        const tw::Monitor& monitor = tw::test::sessionOf(*form).monitor();
        // Had the stopped scan left its entries behind, y.txt would be in the list as well. The
        // entry and its line in the snapshot are the same text.
        QCOMPARE(monitor.byName().List1.size(), std::size_t{1});  // b is skipped now
        QCOMPARE(monitor.byName().List1.front(), std::string("x.txt; a;420"));
        const std::string snapshot = folder_->readFile("TWFilesSnapshot.txt");
        QVERIFY(snapshot.find("x.txt; a;420\r\n") != std::string::npos);
        QVERIFY(snapshot.find("y.txt") == std::string::npos);
    }

    void exitDuringAScanEndsWithinASecond() {
        // With a delay of 100 ms for each listing, these folders would take some 20 seconds one
        // after another. An end within a second is thus possible only if the scan is broken off.
        for (int i = 0; i < 200; ++i) {
            folder_->makeFolder("tree/many" + std::to_string(i));
        }
        storeValidSettings();
        std::atomic<int> listed{0};
        fileSystem_.beforeListing([&listed](const std::string&) {
            ++listed;
            std::this_thread::sleep_for(100ms);
        });
        auto form = makeForm();
        form->startUp();
        QTRY_VERIFY(listed >= 2);
        QElapsedTimer elapsed;
        elapsed.start();
        form->mnuExitClick();
        // The time is taken after the form is destroyed, so it includes the wait for the thread
        // and not just the click.
        form.reset();  // waits for the monitor's thread
        qInfo("Exit during the scan: the program was gone after %lld ms", elapsed.elapsed());
        QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
        // The tree has more than 200 folders to list, so a count below 150 shows that the scan
        // stopped before its end.
        QVERIFY(listed < 150);
        QCOMPARE(readFlag(), std::string("1\r\n"));
    }

    void aCycleRunsOnceAWholePeriodHasPassed() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        std::filesystem::remove(*folder_ / "tree/a/x.txt");

        // One second short of the period. With the second added below it is exactly 60, which
        // already counts as passed.
        clock_.advance(59s);
        form->Timer1Timer();
        QVERIFY(!tw::test::runnerOf(*form).busy());
        QVERIFY(!form->lastCycle());

        clock_.advance(1s);
        form->Timer1Timer();
        QTRY_VERIFY(form->lastCycle().has_value());
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::Changes);
        const std::string report = folder_->readFile("TWReport.txt");
        QVERIFY(report.find(" \r\nDeleted\t\t a\tx\ttxt\t") != std::string::npos);
        // The next period begins at the time of this check.
        QCOMPARE(form->LastCheckTime, clock_.wall);
        form->endProgram();
    }

    void aCycleWithChangesSaysSoAndTheTipTellsTheLastCheck() {
        storeValidSettings();
        tw::test::DesktopOpener opened;
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        // The tip is compared as a whole. The start is at 09:30 with a period of one minute, so
        // the first check is due at 09:31, and each cycle run below moves both times on by a
        // minute.
        const QString watching = QStringLiteral("Treewarden. RightClick: menu\nWatching ") + tree();
        QCOMPARE(tray.TrayIconData->toolTip(),
                 watching + QStringLiteral("\nNext check: 01/03/2024 09:31"));
        QSignalSpy messages(&tray, &tw::Module1::messageShown);
        // One file goes and another with a different name comes, so this is a deletion and an
        // addition, two changes, and not a move.
        std::filesystem::remove(*folder_ / "tree/a/x.txt");
        folder_->writeFile("tree/b/new.txt");
        runCycle(*form);
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::Changes);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QStringLiteral("Treewarden"));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("2 changes in ") + tree());
        QCOMPARE(tray.TrayIconData->toolTip(),
                 watching + QStringLiteral("\nLast check: 01/03/2024 09:31, 2 changes\nNext "
                                           "check: 01/03/2024 09:32"));
        // A click on the message shows the changes inside the program.
        emit tray.TrayIconData->messageClicked();
        QVERIFY(opened.urls().isEmpty());
        QVERIFY(tw::test::changesWindow() != nullptr && tw::test::changesWindow()->isVisible());
        tw::test::changesWindow()->close();
        const QString report =
            QUrl::fromLocalFile(QString::fromStdString(*folder_ / "TWReport.txt")).toString();

        folder_->writeFile("tree/b/other.txt");
        runCycle(*form);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][1].toString(), QStringLiteral("1 change in ") + tree());
        runCycle(*form);
        QCOMPARE(messages.size(), 2);  // nothing changed: no message, the tip says so
        QCOMPARE(tray.TrayIconData->toolTip(),
                 watching + QStringLiteral("\nLast check: 01/03/2024 09:33, no changes\nNext "
                                           "check: 01/03/2024 09:34"));
        tray.mnuOpenReport->trigger();
        // A single address: the click on the message above opened the window of changes and did
        // not start the opener.
        QTRY_COMPARE(opened.urls(), QStringList{report});
        form->mnuSettingsClick();
        pressCloseBox(*form);  // a new icon keeps the last check in its tip
        // Opening the settings removed the icon and closing them made another, so the text has to
        // be kept outside the icon.
        QVERIFY(tray.TrayIconData->toolTip().contains(QStringLiteral(", no changes\n")));
        waitForBaseline(*form);
        form->endProgram();
    }

    // In between cycles the precise report reads the contents it does not know yet; a cycle
    // that comes due stops the reading between two reads, and it goes on after the cycle. The
    // tip says how much is known.
    void readsContentsInBetweenCyclesAndGivesWayToACycle() {
        storeValidSettings();
        {
            tw::SettingsStore store;
            store.write(tw::setting::Precise, "Y");
            QVERIFY(store.save());
        }
        std::mutex mutex;
        std::condition_variable_any released;
        bool release = false;
        std::atomic<int> held{0};
        fileSystem_.beforeFileOpen([&](const std::string&) {
            std::unique_lock lock(mutex);
            ++held;
            // Held until released, but for ten seconds at most, so that a failed check cannot
            // leave the monitor's thread waiting for ever.
            released.wait_for(lock, 10s, [&] { return release; });
        });
        auto form = makeForm();
        form->startUp();
        // The hook has been reached, so the reading of contents has begun and its first read is
        // held.
        QTRY_VERIFY(held > 0);  // the baseline is taken, its contents being read
        tw::Module1& tray = tw::test::trayOf(*form);
        const QString watching = QStringLiteral("Treewarden. RightClick: menu\nWatching ") + tree();
        QTRY_COMPARE(tray.TrayIconData->toolTip(),
                     watching + QStringLiteral("\nContents known: 0% of the files\nNext check: "
                                               "01/03/2024 09:31"));
        clock_.advance(60s);
        form->Timer1Timer();
        // The cycle is due and asked for, but the read in progress is not cut off; the cycle
        // starts once that read returns.
        QVERIFY2(!form->lastCycle(), "the cycle waits for the reading to stop");
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        QTRY_VERIFY(form->lastCycle().has_value());
        // Waits beyond the cycle, because the reading of the contents goes on after it and the tip
        // should then say 100%.
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        QCOMPARE(tray.TrayIconData->toolTip(),
                 watching + QStringLiteral("\nLast check: 01/03/2024 09:31, no changes\nContents "
                                           "known: 100% of the files\nNext check: 01/03/2024 "
                                           "09:32"));
        // The hook refers to the locals of this test, so it is taken off before they go.
        fileSystem_.beforeFileOpen({});
        form->endProgram();
    }

    void theTipCountsFilesPassedOverForALineBreakInTheirNames() {
        folder_->writeFile("tree/a/line\nbreak.txt");
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        runCycle(*form);
        // Such a file cannot stand in a list that holds one entry to a line, so it is counted in
        // the tip instead of being reported as a change.
        QVERIFY(tw::test::trayOf(*form).TrayIconData->toolTip().contains(
            QStringLiteral("no changes, files passed over for a line break in their names: 1\n")));
        form->endProgram();
    }

    void aJobThatFailsIsAMessageAndMonitoringGoesOn() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        QSignalSpy messages(&tw::test::trayOf(*form), &tw::Module1::messageShown);
        tw::test::sessionOf(*form).monitor().setScanThreads(
            1);  // the listing runs in the job itself
        // The exception is thrown on the monitor's thread. It has to be caught there and passed to
        // the window as a message, as otherwise it would end the process.
        fileSystem_.beforeListing(
            [](const std::string&) { throw std::runtime_error("the disk went away"); });
        clock_.advance(60s);
        form->Timer1Timer();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QStringLiteral("A check failed; monitoring goes on"));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("the disk went away"));
        QVERIFY(form->inTrayMode());
        QVERIFY(form->Timer1->isActive());

        // The disk is back. The deletion is found by the next cycle, because the failed job did
        // not replace the list it is compared with.
        fileSystem_.beforeListing({});
        std::filesystem::remove(*folder_ / "tree/a/x.txt");
        clock_.advance(60s);
        form->Timer1Timer();
        // Waiting for a value is enough: a failed job leaves no outcome, so the one that appears
        // here is from the second cycle.
        QTRY_VERIFY(form->lastCycle().has_value());
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::Changes);
        form->endProgram();
    }

    void aTickDuringARunningCycleStartsNothing() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        Gate gate;
        fileSystem_.beforeListing([&gate](const std::string&) { gate.pass(); });
        const auto openGate = qScopeGuard([&] { gate.open(); });
        folder_->writeFile("tree/a/new.txt");
        clock_.advance(60s);
        form->Timer1Timer();
        QTRY_VERIFY(gate.waiting >= 1);

        // The ticks that come now are dropped and not saved up: two more periods have passed, and
        // still one cycle runs when the gate opens.
        clock_.advance(120s);  // two more periods pass while the scan is held
        form->Timer1Timer();
        form->Timer1Timer();
        gate.open();
        QTRY_VERIFY(form->lastCycle().has_value());
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        const std::string report = folder_->readFile("TWReport.txt");
        QCOMPARE(std::count(report.begin(), report.end(), '\n'), 3L);  // header, " ", one row
        form->endProgram();
    }

    void settingsDuringACycleWritesNoHalfResult() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        // Both files are kept in full, so that the comparison at the end would notice a change to
        // any part of them.
        const std::string snapshot = folder_->readFile("TWFilesSnapshot.txt");
        const std::string report = folder_->readFile("TWReport.txt");
        Gate gate;
        fileSystem_.beforeListing([&gate](const std::string&) { gate.pass(); });
        const auto openGate = qScopeGuard([&] { gate.open(); });
        std::filesystem::remove(*folder_ / "tree/b/y.txt");
        clock_.advance(60s);
        form->Timer1Timer();
        QTRY_VERIFY(gate.waiting >= 1);

        // The stop is asked for while the scan is held, so the cycle has a partial result in hand
        // when the gate opens. It has to throw that away.
        form->mnuSettingsClick();
        gate.open();
        QTRY_VERIFY(form->lastCycle().has_value());
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::Stopped);
        // Since the snapshot still lists the deleted file, the deletion is not lost: a later cycle
        // can find it.
        QCOMPARE(folder_->readFile("TWFilesSnapshot.txt"), snapshot);
        QCOMPARE(folder_->readFile("TWReport.txt"), report);
        QVERIFY(!form->Timer1->isActive());
    }

    // --- the tray: Check Now, Pause, the busy and warning marks, the tip ---

    // Check Now runs a cycle at once and begins a new period, as a timed cycle does; while a
    // cycle runs it is greyed out, and asked for all the same it runs no second one.
    void checkNowRunsOneCycleAtOnceAndNoneOverARunningOne() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        std::atomic<int> rootListings{0};
        Gate gate;
        const auto openGate = qScopeGuard([&] { gate.open(); });
        fileSystem_.beforeListing([&, root = tree().toStdString()](const std::string& path) {
            // Counting the listings of the root counts the scans, however many folders the tree
            // has. The other folders pass without being held.
            if (path == root) {
                ++rootListings;
                gate.pass();
            }
        });
        folder_->writeFile("tree/a/new.txt");
        // A folder changed in the tick it is read in is read again; here it looks settled, so
        // that each cycle lists the root once.
        fileSystem_.shiftChangeTime(std::chrono::nanoseconds(10s).count());
        clock_.advance(30s);  // half a period
        tray.mnuCheckNow->trigger();
        QTRY_COMPARE(gate.waiting.load(), 1);
        QVERIFY(!tray.mnuCheckNow->isEnabled());
        // An action that is greyed out ignores trigger(), so this tests the menu. The direct call
        // that follows tests the window's own guard.
        tray.mnuCheckNow->trigger();
        form->checkNow();  // as a menu still open when the cycle began would
        gate.open();
        QTRY_VERIFY(form->lastCycle().has_value());
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        QVERIFY(tray.mnuCheckNow->isEnabled());
        QCOMPARE(rootListings.load(), 1);
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::Changes);
        // The check began at 09:30:30, so the next one is due at 09:31:30, which the tip shows
        // without the seconds.
        QVERIFY(tray.toolTip().endsWith(QStringLiteral("\nNext check: 01/03/2024 09:31")));

        clock_.advance(59s);  // a minute since the start, not since the check: nothing due
        form->Timer1Timer();
        QVERIFY(!tw::test::runnerOf(*form).busy());
        // Now exactly a minute has passed since the check, at 09:31:30, and the tick starts the
        // second cycle.
        clock_.advance(1s);
        form->Timer1Timer();
        QVERIFY(tw::test::runnerOf(*form).busy());
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        QCOMPARE(rootListings.load(), 2);
        form->endProgram();
    }

    // Paused, no period runs a cycle, also after a restart; Check Now still does. Resumed,
    // the period goes on from the last check.
    void pauseStopsTheTimedCyclesAndSurvivesARestart() {
        storeValidSettings();
        {
            auto form = makeForm();
            form->startUp();
            waitForBaseline(*form);
            tw::Module1& tray = tw::test::trayOf(*form);
            // The one menu item does both, to pause and to resume, and its text names what the
            // next click will do.
            tray.mnuPause->trigger();
            QVERIFY(form->paused());
            QVERIFY(!form->Timer1->isActive());
            QCOMPARE(tray.mnuPause->text(), QStringLiteral("&Resume Monitoring"));
            QVERIFY(tray.toolTip().endsWith(QStringLiteral("\nMonitoring paused")));
            // Saved at the click and not at the end of the program, so the choice would outlast a
            // crash too.
            QCOMPARE(rawStore().value(QStringLiteral("Monitoring/Paused")).toString(),
                     QStringLiteral("Y"));
            form->endProgram();
        }
        auto form = makeForm();
        form->startUp();
        // A paused start still takes its baseline; it is just the timed cycles that do not run.
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        QVERIFY(form->inTrayMode());
        QVERIFY(form->paused());
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(tray.mnuPause->text(), QStringLiteral("&Resume Monitoring"));
        QVERIFY(tray.toolTip().endsWith(QStringLiteral("\nMonitoring paused")));

        // Settings and its close keep it paused.
        form->mnuSettingsClick();
        pressCloseBox(*form);
        waitForBaseline(*form);
        QVERIFY(form->inTrayMode());
        QVERIFY(!form->Timer1->isActive());

        clock_.advance(60s);
        // At 09:31. This check sets the time from which the period counts after resuming.
        tray.mnuCheckNow->trigger();
        QTRY_VERIFY(form->lastCycle().has_value());
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());

        clock_.advance(90s);  // a period and a half since the check
        tray.mnuPause->trigger();
        QVERIFY(!form->paused());
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(tray.mnuPause->text(), QStringLiteral("&Pause Monitoring"));
        QCOMPARE(rawStore().value(QStringLiteral("Monitoring/Paused")).toString(),
                 QStringLiteral("N"));
        // The clock stands at 09:32:30, so this time has already passed: resuming does not start a
        // new period but keeps the one from the check at 09:31.
        QVERIFY(tray.toolTip().endsWith(QStringLiteral("\nNext check: 01/03/2024 09:32")));
        form->Timer1Timer();  // the period that ended while paused runs at the next tick
        QVERIFY(tw::test::runnerOf(*form).busy());
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        form->endProgram();
    }

    // While a scan runs, the icon carries its busy mark and the tip says how far the scan
    // got; the plain icon comes back after.
    void aRunningCheckShowsOnTheIconAndInTheTip() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        // Drawn to an image of a fixed size, because two icons cannot be compared directly.
        const auto shown = [&] { return tray.TrayIconData->icon().pixmap(32, 32).toImage(); };
        const QImage plain = form->windowIcon().pixmap(32, 32).toImage();
        QCOMPARE(shown(), plain);
        Gate gate;
        const auto openGate = qScopeGuard([&] { gate.open(); });
        // Holds folder b alone. Folder a can be read meanwhile, which gives the tip something to
        // count.
        fileSystem_.beforeListing([&, held = tree().toStdString() + "/b"](const std::string& path) {
            if (path == held) {
                gate.pass();
            }
        });
        clock_.advance(60s);
        form->Timer1Timer();
        QTRY_COMPARE(gate.waiting.load(), 1);
        QVERIFY(tray.marks().busy);
        // The marks say what is meant to be shown; this checks that the picture itself changed.
        QVERIFY(shown() != plain);
        // Folder a is read (its one file), b is held: the tip follows within about a second.
        QTRY_VERIFY2(tray.toolTip().contains(QStringLiteral("\nReading the tree: 1 file\n")),
                     qPrintable(tray.toolTip()));
        QVERIFY(tray.toolTip().startsWith(QStringLiteral("Treewarden. RightClick: menu\n")));
        gate.open();
        QTRY_VERIFY(!tw::test::runnerOf(*form).busy());
        QVERIFY(!tray.marks().busy);
        QCOMPARE(shown(), plain);
        QVERIFY(!tray.toolTip().contains(QStringLiteral("Reading the tree")));
        form->endProgram();
    }

    // A cycle held back puts the warning mark on the icon and its reason in the tip; it stays
    // while the trouble lasts (told once) and goes at the first cycle that goes well.
    void theWarningMarkStaysUntilACycleGoesWell() {
        storeValidSettings();
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        QSignalSpy messages(&tray, &tw::Module1::messageShown);
        // The root of the tree cannot be opened. A scan that took this for an empty folder would
        // report the whole tree as deleted, so the cycle is held back.
        fileSystem_.failOpen(tree().toStdString(), EIO);
        // Two cycles with the same trouble: the mark and the tip have to be there after both,
        // while the message count below stays at one.
        for (int cycle = 0; cycle < 2; ++cycle) {
            runCycle(*form);
            QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::HeldBack);
            QVERIFY(tray.marks().warning);
            QVERIFY2(tray.toolTip().contains(QStringLiteral("\nNothing was reported this time: ")),
                     qPrintable(tray.toolTip()));
        }
        QCOMPARE(messages.size(), 1);  // told once
        QCOMPARE(messages[0][0].toString(), QStringLiteral("Nothing was reported this time"));
        fileSystem_.clearFailures();
        // No file changed in the meantime, so this cycle finds nothing to report, and that is
        // enough to clear the mark.
        runCycle(*form);
        QCOMPARE(*form->lastCycle(), tw::CycleOutcome::Result::NoChanges);
        QVERIFY(!tray.marks().warning);
        QVERIFY(!tray.toolTip().contains(QStringLiteral("Nothing was reported")));
        form->endProgram();
    }

    // Another directory: the tip names it and forgets the old one's check and trouble.
    void aChangeOfDirectoryClearsTheOldResults() {
        storeValidSettings();
        folder_->writeFile("other/c/z.txt");
        auto form = makeForm();
        form->startUp();
        waitForBaseline(*form);
        tw::Module1& tray = tw::test::trayOf(*form);
        // The first cycle, at 09:31, leaves a last check to show, and the second, at 09:32, leaves
        // trouble. The tip then holds both of the things that a change of directory has to clear.
        std::filesystem::remove(*folder_ / "tree/a/x.txt");
        runCycle(*form);
        fileSystem_.failOpen(tree().toStdString(), EIO);
        runCycle(*form);
        QVERIFY(tray.toolTip().contains(QStringLiteral("\nLast check: ")));
        QVERIFY(tray.marks().warning);

        form->mnuSettingsClick();
        // Opening and closing the settings is not by itself a reason to forget, so this case is
        // run first as the counterpart of the one below.
        pressCloseBox(*form);  // the same directory keeps them
        QVERIFY(tray.toolTip().contains(QStringLiteral("\nLast check: ")));
        QVERIFY(tray.marks().warning);
        waitForBaseline(*form);

        form->mnuSettingsClick();
        const QString other = QString::fromStdString(*folder_ / "other");
        form->Text2->setText(other);
        pressCloseBox(*form);
        waitForBaseline(*form);
        QVERIFY(!tray.marks().warning);
        // The whole tip is compared, so a leftover line about the last check or the trouble would
        // fail. The next check is one minute after the clock's 09:32.
        QCOMPARE(tray.toolTip(), QStringLiteral("Treewarden. RightClick: menu\nWatching %1\nNext "
                                                "check: 01/03/2024 09:33")
                                     .arg(other));
        form->endProgram();
    }
};

int main(int argc, char* argv[]) {
    return tw::test::runOffscreen<Form1Test>(argc, argv);
}

#include "form1_test.moc"
