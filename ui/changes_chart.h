#pragma once

#include <QColor>
#include <QDate>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "notify/report_tally.h"

namespace tw {

// A date as the days that the report's tally counts by.
std::chrono::sys_days tallyDay(QDate date);

// A bar per day over the last days, each bar the day's changes stacked by action, with a
// legend. Drawn in the colours of the palette, so that it reads in light and dark themes.
class ChangesChart : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDays = 30;

    explicit ChangesChart(QWidget* parent = nullptr);

    // Shows `counts` for the kDays days that end on `lastDay`. While `counting`, older rows of
    // the report are still being counted, and the chart says so.
    void setCounts(DayTally counts, QDate lastDay, bool counting);
    // What the bar of `day` shows of the action at `action`.
    std::uint64_t count(QDate day, std::size_t action) const;
    QDate lastDay() const { return lastDay_; }
    QDate firstDay() const { return lastDay_.addDays(1 - kDays); }
    bool counting() const { return counting_; }
    // The colour of an action's part of the bars and of its legend entry.
    QColor actionColor(std::size_t action) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct Geometry;
    Geometry geometry() const;
    std::uint64_t dayTotal(QDate day) const;
    std::uint64_t scaleTop() const;
    QString dayText(QDate day) const;
    void describe();

    DayTally counts_;
    QDate lastDay_ = QDate::currentDate();
    bool counting_ = false;
};

}  // namespace tw
