#pragma once

#include <QDate>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <string>
#include <thread>

#include "notify/report_reader.h"
#include "notify/report_tally.h"
#include "ui/changes_filter.h"
#include "ui/changes_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tw {

class ChangesChart;

// "Recent Changes": the report's rows inside the program, newest first, with a chart of the
// changes per day above them. The report is read from its end, so that the newest rows of a
// report of any size show at once; older rows are read as the table is scrolled towards its
// bottom, and the rows appended while the window is shown come in at the top.
class ChangesWindow : public QWidget {
    Q_OBJECT
  public:
    // Rows read at a time.
    static constexpr std::size_t kPageRows = 1000;

    explicit ChangesWindow(std::string reportPath, QWidget* parent = nullptr);
    ~ChangesWindow() override;
    ChangesWindow(const ChangesWindow&) = delete;
    ChangesWindow& operator=(const ChangesWindow&) = delete;

    // Reads a page of rows older than those read.
    void loadOlder();
    // Takes in what was appended to the report since the last look (once a second while
    // shown).
    void follow();

    ChangesModel& model() { return model_; }
    ChangesFilter& filter() { return filter_; }
    bool readWholeReport() const { return reader_.reachedStart(); }

    ChangesChart* const chart;
    QComboBox* const actionFilter;
    QLineEdit* const textFilter;
    QTableView* const table;
    QLabel* const status;
    QPushButton* const readOlder;

  signals:
    // The count per day of the rows before those followed has ended.
    void counted();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void buildLayout();
    void setUpTable();
    void setUpKeyboard();
    // Shows the rows of a page: older ones, or with `appended` the rows that follow.
    void take(const ReportPage& page, bool appended);
    void startCounting();
    void stopCounting();
    void showCounts();
    void showStatus();
    // More rows when the bottom of the table is in view, up to a few pages at a time for a
    // filter that leaves few of them.
    void readOlderWhenNearTheBottom();

    ReportReader reader_;
    ChangesModel model_;
    ChangesFilter filter_;
    QTimer followTimer_;
    bool started_ = false;
    bool countStarted_ = false;
    bool olderQueued_ = false;
    int pagesUntilScrolled_ = 0;
    QString problem_;  // why the report cannot be read now

    // The count per day runs on a thread of its own: for a long report it reads far back.
    DayTally counted_;   // the rows before reader_.startEnd()
    DayTally followed_;  // the rows after it
    QDate firstDay_;
    bool counting_ = false;
    int counts_ = 0;  // which count a result belongs to
    std::atomic<bool> stopCounting_{false};
    std::thread counter_;
};

}  // namespace tw
