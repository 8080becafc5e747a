// The Changes window on the offscreen platform: opened from the tray menu and from a message,
// the report's rows newest first in both shapes, sorting, the two filters, the chart's counts
// per day, reading back on demand, following new blocks and a rotated report, the keyboard,
// and the Changes window offered when the report cannot be opened.
#include "ui/changes_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_opener.h"
#include "form1_parts.h"
#include "offscreen_main.h"
#include "support/temp_dir.h"
#include "ui/changes_chart.h"
#include "ui/form1.h"
#include "ui/message_box.h"
#include "ui/module1.h"

namespace {

using tw::ChangesColumn;

// Eight columns parted by tabs, in the order in which row() fills them. The space before "Period
// To" belongs to the line.
const std::string kHeader =
    "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent Path\r\n";

// Day first: 9 January 2026 gives "09/01/2026 10:00" unless another time is passed.
std::string stamp(QDate day, const char* time = "10:00") {
    return day.toString(QStringLiteral("dd/MM/yyyy")).toStdString() + " " + time;
}

// A row of either shape, found at `periodTo`.
std::string row(const std::string& action, const std::string& dirTo, const std::string& dirFrom,
                const std::string& name, const std::string& extension,
                const std::string& periodTo) {
    // `periodTo` fills both time columns, so a row's period has no length, and the parent path is
    // /data throughout.
    return action + "\t" + dirTo + "\t" + dirFrom + "\t" + name + "\t" + extension + "\t" +
           periodTo + "\t" + periodTo + "\t/data\r\n";
}

// The line of one space opens a block. The window shows a later block above an earlier one but
// keeps the rows within a block as written, so the expected lists below depend on how rows are
// grouped here. An empty list gives the opening line alone.
std::string block(std::initializer_list<std::string> rows) {
    std::string text = " \r\n";
    for (const auto& line : rows) {
        text += line;
    }
    return text;
}

// Binary mode keeps the CR LF as given. The temporary stream closes at the end of the statement,
// so the text is in the file before the window is next told to look.
void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Reads the model the table shows, with filter and sorting applied; window.model() is asked
// instead where a test counts the rows read so far.
QString cell(const tw::ChangesWindow& window, int row, ChangesColumn column) {
    const QAbstractItemModel* shown = window.table->model();
    return shown->index(row, static_cast<int>(column)).data().toString();
}

// A column of what the table shows, top to bottom.
QStringList column(const tw::ChangesWindow& window, ChangesColumn which) {
    QStringList texts;
    for (int i = 0; i < window.table->model()->rowCount(); ++i) {
        texts << cell(window, i, which);
    }
    return texts;
}

// Clicks the middle of the section, away from its edges, where a press could start a resize
// instead of a sort. The position is taken in the viewport, so it allows for a header that is
// scrolled sideways.
void clickHeader(tw::ChangesWindow& window, ChangesColumn which) {
    QHeaderView* header = window.table->horizontalHeader();
    const int section = static_cast<int>(which);
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one, so
// that each starts with an empty folder and no answerer left over. Q_OBJECT in a .cpp file is why
// the .moc file is included at the end.
class ChangesWindowTest : public QObject {
    Q_OBJECT

    std::string reportPath() const { return *folder_ / "TWReport.txt"; }

    // The texts of the boxes shown from now on, each answered with `answer`.
    const QStringList& answerBoxesWith(QMessageBox::StandardButton answer) {
        // The caller gets a reference to this one list, so it sees boxes that come later without
        // asking again. A second call empties the list behind an earlier reference as well.
        boxes_.clear();
        tw::MessageBox::setAnswerer([this, answer](const tw::MessageBoxRecord& box) {
            boxes_ << box.text;
            return answer;
        });
        return boxes_;
    }

    // The report is read from the test's folder, which need not hold one yet. The caller owns the
    // window, so it is gone before cleanup() removes the folder.
    std::unique_ptr<tw::ChangesWindow> openWindow() {
        auto window = std::make_unique<tw::ChangesWindow>(reportPath());
        window->show();
        return window;
    }

  private slots:
    void init() {
        folder_ = std::make_unique<tw::test::TempDir>();
        // Read once, so that the rows written and the values expected in one test use the same
        // date.
        today_ = QDate::currentDate();
    }

    void cleanup() {
        // The answerer captures this object and writes into its list, so it must not stay behind
        // for code that runs after the test.
        tw::MessageBox::setAnswerer({});
        folder_.reset();
    }

    void opensFromTheMenuAndFromAMessageOfChangesOnly() {
        tw::Form1 form(folder_->path() + "/");
        form.Command2();  // tray mode (here, for want of a notification area, minimised)
        tw::Module1& tray = tw::test::trayOf(form);
        QVERIFY(tw::test::changesWindow() == nullptr);
        tray.mnuRecentChanges->trigger();
        tw::ChangesWindow* window = tw::test::changesWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Recent Changes"));
        // Closed so that the checks below can tell whether a click on a message opens it again.
        window->close();

        tray.showMessage(QStringLiteral("The notification mail was not sent"),
                         QStringLiteral("the server did not answer"));
        // Emitting the signal stands in for the user's click on the message shown last, here one
        // that is not about changes.
        emit tray.TrayIconData->messageClicked();
        QVERIFY(!window->isVisible());  // a message of trouble opens nothing
        tray.showChanges(QStringLiteral("2 changes in /data"));
        emit tray.TrayIconData->messageClicked();
        QVERIFY(window->isVisible());
        QCOMPARE(tw::test::changesWindow(), window);  // the one window, shown again
        // The window is still looked at after this call, so ending the program has to hide it
        // while the object lives on.
        form.endProgram();
        QVERIFY(!window->isVisible());
    }

    void aReportThatCannotBeOpenedIsAMessageThatOffersTheChanges() {
        // Once with the form minimised to the tray and once with it on screen; the message and its
        // offer must be the same.
        for (const bool trayMode : {false, true}) {
            tw::test::DesktopOpener opener(3);  // xdg-open: no application for it
            tw::Form1 form(folder_->path() + "/");
            if (trayMode) {
                form.Command2();
            } else {
                form.show();
            }
            // Set before the report is opened, so that the box is answered at once instead of
            // waiting for a user. Yes accepts the offer, which is why the Changes window is
            // expected below.
            const QStringList& asked = answerBoxesWith(QMessageBox::Yes);
            form.openReport();
            // The box comes only after the opener has ended, so the check has to let the event
            // loop run until then.
            QTRY_COMPARE(asked.size(), 1);
            QVERIFY2(asked[0].contains(
                         QStringLiteral("could not be opened: no application for text files was "
                                        "found (xdg-open ended with status 3).")),
                     qPrintable(asked[0]));
            QVERIFY(asked[0].endsWith(
                QStringLiteral("Show the recent changes in Treewarden instead?")));
            QVERIFY(tw::test::changesWindow() != nullptr && tw::test::changesWindow()->isVisible());
            // Each round has its own opener, so exactly one URL is expected: the report was tried
            // once, and not again after the box.
            QCOMPARE(
                opener.urls(),
                QStringList{QUrl::fromLocalFile(QString::fromStdString(reportPath())).toString()});
            form.endProgram();
        }
        // The other case: the opener ends with status 0, so there must be neither a box nor a
        // Changes window.
        tw::test::DesktopOpener opener(0);
        tw::Form1 form(folder_->path() + "/");
        form.show();
        const QStringList& asked = answerBoxesWith(QMessageBox::No);
        form.openReport();
        QTRY_COMPARE(opener.urls().size(), 1);
        // That no box comes can only be seen by waiting; this gives a late one time to show up.
        QTest::qWait(200);
        QVERIFY(asked.isEmpty());
        QVERIFY(tw::test::changesWindow() == nullptr);
        form.endProgram();
    }

    void showsTheNewestFirstAndBothShapesAlike() {
        // The first block has the shape with a space before the folder, the second the one
        // without. Bytes that are not valid UTF-8 are put in on purpose: \xe9 in a folder and \xff
        // in a name.
        folder_->writeFile(
            "TWReport.txt",
            kHeader +
                block({row("Deleted", "", " Docs", "notes", "txt", stamp(today_.addDays(-1))),
                       row("Added", " Docs", "", "plan", "doc", stamp(today_.addDays(-1)))}) +
                block({row("Added", "Docs/2024", "", "new", "png", stamp(today_)),
                       row("Modified", ".", ".", "top", "txt", stamp(today_)),
                       row("Added", "Caf\xe9", "", "\xff", "txt", stamp(today_))}));
        auto window = openWindow();
        QCOMPARE(column(*window, ChangesColumn::Action),
                 (QStringList{"Added", "Modified", "Added", "Deleted", "Added"}));
        // The path joins folder, name and extension: "Docs/2024", "new" and "png" give
        // Docs/2024/new.png. A folder of "." adds nothing, a deleted file takes its folder from
        // Dir From, and each invalid byte becomes one U+FFFD.
        QCOMPARE(
            column(*window, ChangesColumn::Path),
            (QStringList{"Docs/2024/new.png", "top.txt", QStringLiteral("Caf\uFFFD/\uFFFD.txt"),
                         "Docs/notes.txt", "Docs/plan.doc"}));
        // The leading space of " Docs" is dropped in the folder columns too, while "." is shown as
        // it stands.
        QCOMPARE(column(*window, ChangesColumn::DirTo),
                 (QStringList{"Docs/2024", ".", QStringLiteral("Caf\uFFFD"), "", "Docs"}));
        QCOMPARE(column(*window, ChangesColumn::DirFrom), (QStringList{"", ".", "", "Docs", ""}));
        QCOMPARE(cell(*window, 3, ChangesColumn::PeriodTo),
                 QString::fromStdString(stamp(today_.addDays(-1))));
        // Row 3 is Docs/notes.txt, from the block with the leading spaces.
        QVERIFY(window->table->model()
                    ->index(3, static_cast<int>(ChangesColumn::Path))
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("by name")));
        QCOMPARE(window->status->text(), QStringLiteral("5 changes: the whole report."));
        // With the whole report read there is nothing older left to ask for.
        QVERIFY(!window->readOlder->isEnabled());
    }

    void sortsByAnyColumnAndBackToNewestFirst() {
        folder_->writeFile("TWReport.txt",
                           kHeader +
                               block({row("Added", " b", "", "x", "txt", "10/12/2025 10:00"),
                                      row("Added", " A", "", "y", "txt", "10/12/2025 10:00")}) +
                               block({row("Deleted", "", "c", "z", "txt", "09/01/2026 08:00")}));
        auto window = openWindow();
        // The later block comes first, then the two rows of the earlier one in the order they were
        // written.
        const QStringList newestFirst = {"c/z.txt", "b/x.txt", "A/y.txt"};
        QCOMPARE(column(*window, ChangesColumn::Path), newestFirst);
        // Clicks on the same header go through three states: ascending, descending, and back to
        // newest first.
        clickHeader(*window, ChangesColumn::Path);
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"A/y.txt", "b/x.txt", "c/z.txt"}));  // without regard to case
        clickHeader(*window, ChangesColumn::Path);
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"c/z.txt", "b/x.txt", "A/y.txt"}));
        clickHeader(*window, ChangesColumn::Path);
        QCOMPARE(column(*window, ChangesColumn::Path), newestFirst);
        // By time, not by the text: 09/01/2026 comes after 10/12/2025.
        clickHeader(*window, ChangesColumn::PeriodTo);
        // The first click on another column sorts ascending: both rows of December 2025 stand
        // above the one of January 2026.
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"b/x.txt", "A/y.txt", "c/z.txt"}));  // equal times keep their order
    }

    void filtersByActionAndByPathOrName() {
        folder_->writeFile(
            "TWReport.txt",
            kHeader + block({row("Deleted", "", " Docs", "notes", "txt", stamp(today_)),
                             row("Added", " Photos", "", "docs-list", "txt", stamp(today_)),
                             row("Moved", "Archive", "Docs/2024", "plan", "doc", stamp(today_)),
                             row("Added", "Music", "", "song", "mp3", stamp(today_))}));
        auto window = openWindow();
        // Looked up by the item's data, so the test does not depend on the text the list shows.
        window->actionFilter->setCurrentIndex(
            window->actionFilter->findData(QStringLiteral("Added")));
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"Photos/docs-list.txt", "Music/song.mp3"}));
        // Both filters must let a row through. Docs/notes.txt has the text as well, but it is a
        // Deleted row; docs-list passes by its file name, whatever the case of the letters.
        QTest::keyClicks(window->textFilter, QStringLiteral("DOCS"));
        QCOMPARE(column(*window, ChangesColumn::Path), QStringList{"Photos/docs-list.txt"});
        QCOMPARE(window->status->text(),
                 QStringLiteral("1 of the 4 changes read matches: the whole report."));
        // Archive/plan.doc now passes only because it was moved from Docs/2024; Music/song.mp3 has
        // the text nowhere and stays out.
        window->actionFilter->setCurrentIndex(0);  // every action; the old folder counts too
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"Docs/notes.txt", "Photos/docs-list.txt", "Archive/plan.doc"}));
        window->textFilter->clear();
        QCOMPARE(window->table->model()->rowCount(), 4);
    }

    void theChartCountsTheChangesOfEachDayByAction() {
        // The chart's days include today, hence the 1: with kDays at 30, the first day would be 29
        // days ago.
        const QDate first = today_.addDays(1 - tw::ChangesChart::kDays);
        // The rows sit on the edges of the range: one on the day before it, then one in the first
        // and one in the last minute of its first day.
        folder_->writeFile(
            "TWReport.txt",
            kHeader + block({row("Added", " a", "", "old", "txt", stamp(first.addDays(-1)))}) +
                block({row("Added", " a", "", "b", "txt", stamp(first, "00:00")),
                       row("Deleted", "", " a", "c", "txt", stamp(first, "23:59"))}) +
                block({row("Moved", " a", " b", "d", "txt", stamp(today_)),
                       row("Moved", " a", " b", "e", "txt", stamp(today_)),
                       row("Permissions", "x", "x", "f", "sh", stamp(today_))}));
        tw::ChangesWindow window(reportPath());
        // Made before show(), so that it is listening by the time the window starts to count.
        // wait() then runs the event loop until the signal comes, and fails if it does not.
        QSignalSpy counted(&window, &tw::ChangesWindow::counted);
        window.show();
        QVERIFY(counted.wait());
        const tw::ChangesChart& chart = *window.chart;
        QVERIFY(!chart.counting());
        QCOMPARE(chart.lastDay(), today_);
        const auto count = [&](QDate day, const char* action) {
            // The result is dereferenced without a check, so pass only names that are report
            // actions.
            return chart.count(day, *tw::actionIndex(action));
        };
        QCOMPARE(count(first, "Added"), 1U);
        QCOMPARE(count(first, "Deleted"), 1U);
        QCOMPARE(count(today_, "Moved"), 2U);
        QCOMPARE(count(today_, "Permissions"), 1U);
        QCOMPARE(count(first.addDays(-1), "Added"), 0U);  // before the chart's days
        QCOMPARE(count(today_.addDays(-1), "Moved"), 0U);

        append(reportPath(), block({row("Moved", " a", " b", "g", "txt", stamp(today_))}));
        window.follow();
        // The two moves from before plus the appended one. No signal is awaited here: follow()
        // must have updated both chart and table by the time it returns.
        QCOMPARE(count(today_, "Moved"), 3U);
        QCOMPARE(cell(window, 0, ChangesColumn::Path), QStringLiteral("a/g.txt"));
        // Drawn in a light and a dark palette alike, with the legend's colours told apart.
        for (const QColor& base : {QColor(Qt::white), QColor(30, 30, 30)}) {
            QPalette palette = window.chart->palette();
            palette.setColor(QPalette::Window, base);
            window.chart->setPalette(palette);
            // grab() makes the chart paint itself, so the drawing code runs under both palettes;
            // the picture itself is not compared.
            QVERIFY(!window.chart->grab().isNull());
            for (std::size_t a = 0; a < tw::kReportActions; ++a) {
                // Starting at a + 1 compares each pair of actions once and no action with itself.
                for (std::size_t b = a + 1; b < tw::kReportActions; ++b) {
                    QVERIFY(window.chart->actionColor(a) != window.chart->actionColor(b));
                }
            }
        }
    }

    void readsOlderRowsAsTheTableIsScrolledDown() {
        std::string content = kHeader;
        for (int i = 0; i < 2500; ++i) {
            // Each row is a block of its own, so the last one written, n2499, is the newest and
            // stands on top.
            content +=
                block({row("Added", " f", "", "n" + std::to_string(i), "txt", stamp(today_))});
        }
        folder_->writeFile("TWReport.txt", content);
        auto window = openWindow();
        // The window starts with one page of 1,000 rows, not the whole report.
        QCOMPARE(window->model().rowCount(), 1000);
        QCOMPARE(cell(*window, 0, ChangesColumn::Path), QStringLiteral("f/n2499.txt"));
        QVERIFY(window->status->text().endsWith(
            QStringLiteral("older ones are read as you scroll down.")));
        QScrollBar* bar = window->table->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);  // once the table is laid out
        // Leaves time for a page to be read by mistake before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(window->model().rowCount(), 1000);  // nothing more while the top is in view
        // Each jump to the bottom brings in one page: 1,000 rows become 2,000, then 2,500, as the
        // last page has only 500 left.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(window->model().rowCount(), 2000);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(window->model().rowCount(), 2500);
        // True here because the start of the report has been reached; the next test gets false
        // with rows still unread.
        QVERIFY(window->readWholeReport());
        QCOMPARE(cell(*window, 2499, ChangesColumn::Path), QStringLiteral("f/n0.txt"));
        QCOMPARE(window->status->text(), QStringLiteral("2,500 changes: the whole report."));
    }

    void aFilterThatFewRowsPassReadsOnlyAFewPagesOnItsOwn() {
        // The 20,000 rows that follow all belong to this one block, so pages have to end in the
        // middle of a block.
        std::string content = kHeader + block({});
        for (int i = 0; i < 20000; ++i) {
            content += row("Added", " f", "", "n" + std::to_string(i), "txt", stamp(today_));
        }
        folder_->writeFile("TWReport.txt", content);
        auto window = openWindow();
        // No row matches, so the table stays empty and cannot be scrolled; the window has to read
        // on without that prompt, yet stop before it has gone through a large report.
        QTest::keyClicks(window->textFilter, QStringLiteral("nothing like it"));
        QTest::qWait(300);
        const int read = window->model().rowCount();
        // More than the first page of 1,000, but at most five further pages: 1,000 + 5 * 1,000 =
        // 6,000.
        QVERIFY2(read > 1000 && read <= 6000, qPrintable(QString::number(read)));
        QVERIFY(!window->readWholeReport());
        window->readOlder->click();  // a page more, and a few more, when asked
        QTRY_VERIFY(window->model().rowCount() > read);
    }

    void followsNewBlocksAndAReportReplacedOrNotThereYet() {
        auto window = openWindow();  // no report yet
        QVERIFY2(window->status->text().startsWith(QStringLiteral("The report cannot be read: ")),
                 qPrintable(window->status->text()));
        folder_->writeFile("TWReport.txt",
                           kHeader + block({row("Added", " a", "", "one", "txt", stamp(today_))}));
        // follow() is not called here, so the window has to find the new file by itself while the
        // check keeps the event loop running.
        QTRY_COMPARE(column(*window, ChangesColumn::Path),
                     QStringList{"a/one.txt"});  // by the timer

        // The text ends in the middle of a row, as if the report were read while it is being
        // written. Only a/two.txt may appear; the cut row has to wait for its line end.
        append(reportPath(),
               block({row("Added", " a", "", "two", "txt", stamp(today_))}) + "Added\t a");
        window->follow();
        QCOMPARE(column(*window, ChangesColumn::Path), (QStringList{"a/two.txt", "a/one.txt"}));
        // Completes "Added, a" with an empty Dir From, the name, the extension and two empty
        // times. It belongs to the block of a/two.txt, so it goes below that row and above
        // a/one.txt.
        append(reportPath(), "\t\tthree\ttxt\t\t\t/data\r\n");  // the cut row, now whole
        window->follow();
        QCOMPARE(column(*window, ChangesColumn::Path),
                 (QStringList{"a/two.txt", "a/three.txt", "a/one.txt"}));

        std::filesystem::rename(reportPath(), reportPath() + ".1");  // rotated away
        // A new file under the same name: the rows of the old one must vanish, and reading must
        // start from the beginning rather than at the place reached before.
        folder_->writeFile(
            "TWReport.txt",
            kHeader + block({row("Deleted", "", " b", "new", "txt", stamp(today_)),
                             row("Added", " b", "", "newer", "txt", stamp(today_))}));
        window->follow();
        QCOMPARE(column(*window, ChangesColumn::Path), (QStringList{"b/new.txt", "b/newer.txt"}));
        window->close();
        append(reportPath(), block({row("Added", " c", "", "meanwhile", "txt", stamp(today_))}));
        // Neither follow() nor a wait comes before the check, so showing the window has to read
        // the new block at once.
        window->show();  // what came while it was closed comes in as it opens
        QCOMPARE(cell(*window, 0, ChangesColumn::Path), QStringLiteral("c/meanwhile.txt"));
    }

    void escapeClosesCtrlFFiltersAndTabReachesTheTable() {
        folder_->writeFile("TWReport.txt",
                           kHeader + block({row("Added", " a", "", "one", "txt", stamp(today_))}));
        auto window = openWindow();
        // focusWidget() returns a widget only while a window of the application is active, so the
        // focus checks need this and the wait below.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), window->table);
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), window->textFilter);
        // Sent to the widget that has the focus, as a real key press would be, so that Tab moves
        // on from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->table);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab skips a disabled button, so with the whole report read the focus goes on to the
        // action filter. The cast gives both branches one pointer type.
        QCOMPARE(QApplication::focusWidget(), window->readOlder->isEnabled()
                                                  ? static_cast<QWidget*>(window->readOlder)
                                                  : window->actionFilter);
        // The key goes to the focused child, not to the window, and must close the window from
        // there too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

  private:
    // Made in init() and reset in cleanup(), so the folder is removed after each test and not only
    // at the end of the run.
    std::unique_ptr<tw::test::TempDir> folder_;
    QDate today_;
    QStringList boxes_;
};

}  // namespace

int main(int argc, char* argv[]) {
    return tw::test::runOffscreen<ChangesWindowTest>(argc, argv);
}

#include "changes_window_test.moc"
