/*
 * Shows the report in a table that grows at both ends, under a chart of changes per day. Pages
 * reach the table through take(): older ones from the first show, the button or scrolling, newer
 * ones from a timer that runs while the window is shown. take() also starts a counting thread,
 * whose result comes back to the window's thread as a queued call. The chart adds that result to
 * the tally of the rows followed since, so the two must not cover the same rows. Reading near the
 * bottom draws on a small budget of pages, refilled by scrolling, by a changed filter or by the
 * button.
 */
#include "ui/changes_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/changes_chart.h"

namespace tw {
namespace {

constexpr int kFollowMilliseconds = 1000;
// Pages read for a table that the rows shown do not fill (a filter that few rows pass)
// before the user scrolls or asks for more: reading on would take the whole report into
// memory for a filter that nothing passes.
constexpr int kPagesPerLook = 5;

// Adds day by day and action by action: 3 in `counts` and 2 in `more` give 5. `counts` is a copy,
// so the caller's tally stays as it was.
DayTally merged(DayTally counts, const DayTally& more) {
    for (const auto& [day, actions] : more.days) {
        auto& sum = counts.days[day];
        for (std::size_t action = 0; action < kReportActions; ++action) {
            sum[action] += actions[action];
        }
    }
    return counts;
}

QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The buddy gets the focus when the user presses the mnemonic in the label's text, such as
    // Alt+A for "&Action:".
    label->setBuddy(buddy);
    return label;
}

}  // namespace

ChangesWindow::ChangesWindow(std::string reportPath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      chart(new ChangesChart(this)),
      actionFilter(new QComboBox(this)),
      textFilter(new QLineEdit(this)),
      table(new QTableView(this)),
      status(new QLabel(this)),
      readOlder(new QPushButton(QStringLiteral("Read &Older Changes"), this)),
      reader_(std::move(reportPath)),
      filter_(model_) {
    setObjectName(QStringLiteral("ChangesWindow"));
    setWindowTitle(QStringLiteral("Recent Changes"));
    actionFilter->setObjectName(QStringLiteral("actionFilter"));
    actionFilter->setAccessibleName(QStringLiteral("Action"));
    actionFilter->addItem(QStringLiteral("All actions"), QString());
    for (std::size_t action = 0; action < kReportActions; ++action) {
        const QString word = QString::fromUtf8(reportAction(action));
        actionFilter->addItem(word, word);
    }
    textFilter->setObjectName(QStringLiteral("textFilter"));
    textFilter->setAccessibleName(QStringLiteral("Filter"));
    textFilter->setPlaceholderText(QStringLiteral("Part of a path or name"));
    textFilter->setClearButtonEnabled(true);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);  // it names paths, which may hold anything
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readOlder->setObjectName(QStringLiteral("readOlder"));
    readOlder->setAutoDefault(false);
    setUpTable();
    buildLayout();
    setUpKeyboard();
    resize(980, 620);

    // Connected after the items are in, because the first addItem moves the current index from -1
    // to 0 and would already run this.
    connect(actionFilter, &QComboBox::currentIndexChanged, this, [this] {
        filter_.setAction(actionFilter->currentData().toString());
        pagesUntilScrolled_ = kPagesPerLook;
        showStatus();
        readOlderWhenNearTheBottom();
    });
    connect(textFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.setText(text);
        pagesUntilScrolled_ = kPagesPerLook;
        showStatus();
        readOlderWhenNearTheBottom();
    });
    connect(readOlder, &QPushButton::clicked, this, [this] {
        pagesUntilScrolled_ = kPagesPerLook;
        loadOlder();
    });
    QScrollBar* bar = table->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        pagesUntilScrolled_ = kPagesPerLook;
        readOlderWhenNearTheBottom();
    });
    // Unlike a scroll, a changed range does not refill the budget: rows that come in change the
    // range themselves, and refilling here would let reading feed itself through the whole report.
    connect(bar, &QScrollBar::rangeChanged, this, &ChangesWindow::readOlderWhenNearTheBottom);
    followTimer_.setInterval(kFollowMilliseconds);
    connect(&followTimer_, &QTimer::timeout, this, &ChangesWindow::follow);
}

ChangesWindow::~ChangesWindow() {
    // The thread uses this object, so it has to end before the members go; destroying a
    // std::thread that is still joinable would also end the program.
    stopCounting();
}

void ChangesWindow::setUpTable() {
    table->setObjectName(QStringLiteral("changesTable"));
    table->setAccessibleName(QStringLiteral("Changes"));
    // Set before the header is arranged, because the sections resized below exist only once the
    // model gives its columns.
    table->setModel(&filter_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setAlternatingRowColors(true);
    // Tab leaves the table, as it leaves every other control.
    table->setTabKeyNavigation(false);
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    // No column sorted: the newest first. A third click on a column comes back to that.
    QHeaderView* columns = table->horizontalHeader();
    columns->setSortIndicatorClearable(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, so the indicator has to be
    // cleared before this.
    table->setSortingEnabled(true);
    // The last column, ParentPath, takes the width that is left, so it is given none below.
    columns->setStretchLastSection(true);
    const QFontMetrics metrics = fontMetrics();
    const int pad = metrics.height() * 2;
    const int time = metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + pad;
    const auto width = [&](ChangesColumn column, int pixels) {
        columns->resizeSection(static_cast<int>(column), pixels);
    };
    width(ChangesColumn::Action, metrics.horizontalAdvance(QStringLiteral("Permissions")) + pad);
    width(ChangesColumn::Path, metrics.averageCharWidth() * 36);
    width(ChangesColumn::PeriodFrom, time);
    width(ChangesColumn::PeriodTo, time);
    width(ChangesColumn::DirTo, metrics.averageCharWidth() * 18);
    width(ChangesColumn::DirFrom, metrics.averageCharWidth() * 18);
    width(ChangesColumn::FileName, metrics.averageCharWidth() * 16);
    width(ChangesColumn::FileExtn, metrics.horizontalAdvance(QStringLiteral("File Extn")) + pad);
}

void ChangesWindow::buildLayout() {
    auto* filters = new QHBoxLayout;
    filters->addWidget(caption(QStringLiteral("&Action:"), actionFilter, this));
    filters->addWidget(actionFilter);
    filters->addSpacing(fontMetrics().height());
    filters->addWidget(caption(QStringLiteral("&Filter:"), textFilter, this));
    filters->addWidget(textFilter, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status, 1);
    bottom->addWidget(readOlder);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(bottom);
}

void ChangesWindow::setUpKeyboard() {
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        textFilter->setFocus(Qt::ShortcutFocusReason);
        textFilter->selectAll();
    });
    // Each call puts its second widget after its first, so the calls follow the chain from start
    // to end.
    setTabOrder(actionFilter, textFilter);
    setTabOrder(textFilter, table);
    setTabOrder(table, readOlder);
}

void ChangesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        // Set before the first page is taken, because readOlderWhenNearTheBottom does nothing
        // until then and the page's rows may already call for more.
        started_ = true;
        pagesUntilScrolled_ = kPagesPerLook;
        take(reader_.older(kPageRows), false);
        table->setFocus();
    } else {
        follow();
    }
    followTimer_.start();
}

void ChangesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followTimer_.stop();
}

void ChangesWindow::loadOlder() {
    if (!reader_.reachedStart()) {
        take(reader_.older(kPageRows), false);
    }
}

void ChangesWindow::follow() {
    take(reader_.newer(kPageRows), true);
    if (chart->lastDay() != QDate::currentDate()) {
        showCounts();  // a new day began
    }
}

void ChangesWindow::take(const ReportPage& page, bool appended) {
    // On an error the rows and counts stay as they are. The next page that reads without one
    // clears the message.
    if (!page.error.ok()) {
        problem_ = QString::fromStdString(page.error->describe());
        showStatus();
        return;
    }
    problem_.clear();
    // The rows held belong to the report as it was before, so they go before the new page is
    // merged in.
    if (page.restarted) {
        model_.clear();
    }
    if (page.restarted || !countStarted_) {
        // Older pages are not tallied here: the thread counts the rows before reader_.startEnd(),
        // and adding them to followed_ would count them twice.
        startCounting();
    } else if (appended) {
        for (const auto& row : page.rows) {
            followed_.add(row.field(ReportColumn::Action), row.field(ReportColumn::PeriodTo),
                          tallyDay(firstDay_));
        }
    }
    model_.addRows(page.rows);
    if (appended && !page.rows.empty()) {
        showCounts();
    }
    showStatus();
}

void ChangesWindow::startCounting() {
    // Assigning to a std::thread that is still joinable ends the program, so the previous count is
    // joined first.
    stopCounting();
    countStarted_ = true;
    counting_ = true;
    counted_ = {};
    followed_ = {};
    // For a count begun on 30 June this is 1 June. When the day changes the chart moves on to 2
    // June to 1 July, whose start is still covered, so follow() redraws without a new count.
    firstDay_ = QDate::currentDate().addDays(1 - ChangesChart::kDays);
    const int count = ++counts_;
    // The captures copy what the count needs from reader_ on the window's thread, so the counter
    // does not touch the reader while pages are being read. The tallies too are written on the
    // window's thread, in the queued call.
    counter_ = std::thread([this, count, path = reader_.path(), identity = reader_.identity(),
                            end = reader_.startEnd(), firstDay = tallyDay(firstDay_)] {
        TallyResult result = tallyDays(path, identity, end, firstDay, stopCounting_);
        QMetaObject::invokeMethod(
            this,
            [this, count, result]() mutable {
                // Joining a thread does not take back a result it has already queued: if count 1
                // has queued its result when count 2 starts, that result arrives with 1 against a
                // counts_ of 2 and is dropped.
                if (count != counts_) {
                    return;  // of a report read before
                }
                counting_ = false;
                counted_ = std::move(result.tally);
                showCounts();
                emit counted();
            },
            Qt::QueuedConnection);
    });
    showCounts();
}

void ChangesWindow::stopCounting() {
    if (counter_.joinable()) {
        // The join blocks the window until tallyDays returns, and the flag asks it to stop early.
        // It is lowered after the join, when no counter reads it, so that the next count does not
        // start out stopped.
        stopCounting_ = true;
        counter_.join();
    }
    stopCounting_ = false;
}

void ChangesWindow::showCounts() {
    // Merged afresh each time, with the two tallies kept apart, so that a finished count can
    // replace counted_ without losing the rows followed meanwhile.
    chart->setCounts(merged(counted_, followed_), QDate::currentDate(), counting_);
}

void ChangesWindow::showStatus() {
    readOlder->setEnabled(problem_.isEmpty() && !reader_.reachedStart());
    if (!problem_.isEmpty()) {
        status->setText(QStringLiteral("The report cannot be read: %1").arg(problem_));
        return;
    }
    const QLocale locale;
    const int read = model_.rowCount();
    if (read == 0) {
        status->setText(QStringLiteral("The report holds no changes yet."));
        return;
    }
    const auto changes = [&](int count) {
        return count == 1 ? QStringLiteral("1 change")
                          : QStringLiteral("%1 changes").arg(locale.toString(count));
    };
    const int shown = filter_.rowCount();
    // With 12 of 1000 rows passing, an English locale gives "12 of the 1,000 changes read match",
    // and the ending about older rows follows.
    QString text = filter_.filters()
                       ? QStringLiteral("%1 of the %2 read %3")
                             .arg(locale.toString(shown), changes(read),
                                  shown == 1 ? QStringLiteral("matches") : QStringLiteral("match"))
                       : changes(read);
    text += reader_.reachedStart() ? QStringLiteral(": the whole report.")
                                   : QStringLiteral(
                                         ", the newest; older ones are read as you "
                                         "scroll down.");
    status->setText(text);
}

void ChangesWindow::readOlderWhenNearTheBottom() {
    if (!started_ || olderQueued_ || reader_.reachedStart() || !problem_.isEmpty() ||
        !isVisible() || pagesUntilScrolled_ <= 0) {
        return;
    }
    const QScrollBar* bar = table->verticalScrollBar();
    // Goes on within one page step of the end: with a maximum of 970 and a step of 30, from 940. A
    // table that does not fill its view has a maximum of 0 and passes too.
    if (bar->value() < bar->maximum() - bar->pageStep()) {
        return;
    }
    --pagesUntilScrolled_;
    // Scroll bar signals can come in bursts, so one request waits at a time. It is queued so that
    // the rows are inserted after the signal has been handled, not in the middle of it.
    olderQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before loading, so that a range change caused by the new rows can queue the
            // next page.
            olderQueued_ = false;
            loadOlder();
        },
        Qt::QueuedConnection);
}

}  // namespace tw
