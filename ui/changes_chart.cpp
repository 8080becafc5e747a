/*
 * Draws a stacked bar for each of the last kDays days, one colour per action, with a legend, a
 * scale and a tooltip that spells out a day. setCounts() replaces the data, renews the spoken
 * description and schedules a repaint. Painting and tooltips each work out the layout afresh
 * through geometry(), so they agree on which pixels belong to which day. The layout depends on the
 * font, the widget's size and the counts themselves, since the scale's widest number sets where
 * the plot begins.
 */
#include "ui/changes_chart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace tw {
namespace {

constexpr qint64 kJulianDayOf1970 = 2440588;
// The hue of each action, in the order of reportAction(): green, red, blue, purple, orange,
// teal and pink, told apart also where one of them is hard to see.
constexpr std::array<int, kReportActions> kHues = {130, 0, 215, 280, 30, 180, 330};

// geometry() measures the counting form, the longer of the two, whichever is shown.
QString title(bool counting) {
    return counting ? QStringLiteral("Changes per day, last %1 days (counting…)")
                          .arg(ChangesChart::kDays)
                    : QStringLiteral("Changes per day, last %1 days").arg(ChangesChart::kDays);
}

// 1, 2, 5, 10, 20, 50, ...: the top of the scale, at or above `value`.
std::uint64_t roundUp(std::uint64_t value) {
    // Tries 1, 2 and 5 times each power of ten in rising order, so the first that fits is the
    // smallest. 23 fails 1, 2, 5, 10 and 20 and gives 50; 0 gives 1.
    std::uint64_t step = 1;
    for (;;) {
        for (const std::uint64_t factor : {1U, 2U, 5U}) {
            if (value <= step * factor) {
                return step * factor;
            }
        }
        step *= 10;
    }
}

}  // namespace

// Both calendars count whole days, so shifting the origin is enough: 1 January 1970 becomes day 0,
// the day after it day 1.
std::chrono::sys_days tallyDay(QDate date) {
    return std::chrono::sys_days(std::chrono::days(date.toJulianDay() - kJulianDayOf1970));
}

struct ChangesChart::Geometry {
    QRect titleArea;
    QRect legendArea;
    QRect plot;
    int slotWidth = 0;

    // Slots lie side by side over the full height of the plot; index 0 is the first day shown and
    // kDays - 1 the last.
    QRect slot(int index) const {
        return {plot.left() + index * slotWidth, plot.top(), slotWidth, plot.height()};
    }
};

ChangesChart::ChangesChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("changesChart"));
    setAccessibleName(QStringLiteral("Changes per day"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets an accessible description before the first setCounts().
    describe();
}

void ChangesChart::setCounts(DayTally counts, QDate lastDay, bool counting) {
    counts_ = std::move(counts);
    lastDay_ = lastDay;
    counting_ = counting;
    // Reads the counts and the last day, so it has to follow the assignments above.
    describe();
    update();
}

std::uint64_t ChangesChart::count(QDate day, std::size_t action) const {
    // Days outside the window count as nothing even if the tally holds some, so bars, scale,
    // tooltip and description cover the same days.
    if (day < firstDay() || day > lastDay_) {
        return 0;
    }
    return counts_.count(tallyDay(day), action);
}

std::uint64_t ChangesChart::dayTotal(QDate day) const {
    std::uint64_t total = 0;
    for (std::size_t action = 0; action < kReportActions; ++action) {
        total += count(day, action);
    }
    return total;
}

std::uint64_t ChangesChart::scaleTop() const {
    std::uint64_t highest = 0;
    for (int i = 0; i < kDays; ++i) {
        highest = std::max(highest, dayTotal(firstDay().addDays(i)));
    }
    // The scale follows the highest day total, as the actions are stacked in one bar. It is at
    // least 1, which lets paintEvent() divide by it on an empty chart.
    return roundUp(std::max<std::uint64_t>(highest, 1));
}

QColor ChangesChart::actionColor(std::size_t action) const {
    // A dark window gets paler, brighter colours and a light one stronger, darker ones; the hue of
    // an action stays the same.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    return QColor::fromHsv(kHues[action], dark ? 120 : 200, dark ? 235 : 195);
}

QString ChangesChart::dayText(QDate day) const {
    QStringList parts;
    for (std::size_t action = 0; action < kReportActions; ++action) {
        if (const auto n = count(day, action); n > 0) {
            parts << QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(reportAction(action)));
        }
    }
    // Both texts go in with one arg() call, so a percent sign in the first could not be taken for
    // a placeholder.
    return QStringLiteral("%1: %2").arg(
        day.toString(QStringLiteral("ddd dd/MM/yyyy")),
        parts.isEmpty() ? QStringLiteral("no changes") : parts.join(QStringLiteral(", ")));
}

// What the bars show, in words, for a screen reader.
void ChangesChart::describe() {
    std::uint64_t total = 0;
    for (int i = 0; i < kDays; ++i) {
        total += dayTotal(firstDay().addDays(i));
    }
    setAccessibleDescription(QStringLiteral("%1 changes from %2 to %3")
                                 .arg(total)
                                 .arg(firstDay().toString(QStringLiteral("dd/MM/yyyy")),
                                      lastDay_.toString(QStringLiteral("dd/MM/yyyy"))));
}

ChangesChart::Geometry ChangesChart::geometry() const {
    const QFontMetrics metrics = fontMetrics();
    const int pad = metrics.height() / 2;
    const int line = metrics.height();
    Geometry layout;
    layout.titleArea = QRect(pad, pad, width() - 2 * pad, line);
    int legendWidth = 0;
    for (std::size_t action = 0; action < kReportActions; ++action) {
        // Box, gap, name and gap: paintEvent() advances by the same amounts when it draws the
        // legend, so change both together.
        legendWidth += metrics.ascent() + pad / 2 +
                       metrics.horizontalAdvance(QString::fromUtf8(reportAction(action))) + pad;
    }
    // Beside the title where there is room, under it where there is not.
    const bool besideTitle =
        metrics.horizontalAdvance(title(true)) + 2 * pad + legendWidth <= layout.titleArea.width();
    // As the longer title was measured, the legend does not change places when the counting ends.
    layout.legendArea = besideTitle
                            ? QRect(layout.titleArea.right() - legendWidth, pad, legendWidth, line)
                            : QRect(pad, pad + line, legendWidth, line);
    const int axisWidth = metrics.horizontalAdvance(QString::number(scaleTop())) + pad;
    const int top = layout.legendArea.bottom() + pad;
    const int bottom = height() - pad - line;
    const int plotWidth = width() - 2 * pad - axisWidth;
    // Whole pixels per day, and at least one, because event() divides by this width. Pixels left
    // over go to the left of the plot: with 7 to spare it starts 7 further right, and the last day
    // stays at the right-hand padding.
    layout.slotWidth = std::max(1, plotWidth / kDays);
    layout.plot = QRect(pad + axisWidth + (plotWidth - layout.slotWidth * kDays), top,
                        layout.slotWidth * kDays, std::max(1, bottom - top));
    return layout;
}

void ChangesChart::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPalette colours = palette();
    const QFontMetrics metrics = fontMetrics();
    const Geometry layout = geometry();
    const QColor text = colours.color(QPalette::WindowText);
    QColor grid = text;
    grid.setAlpha(60);

    painter.setPen(text);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(layout.titleArea, Qt::AlignLeft | Qt::AlignVCenter, title(counting_));
    // The legend was measured in the normal font, so the bold one must be gone before it is drawn.
    painter.setFont(font());

    int x = layout.legendArea.left();
    const int box = metrics.ascent();
    for (std::size_t action = 0; action < kReportActions; ++action) {
        const QString name = QString::fromUtf8(reportAction(action));
        painter.fillRect(QRect(x, layout.legendArea.center().y() - box / 2, box, box),
                         actionColor(action));
        x += box + metrics.height() / 4;
        painter.drawText(QRect(x, layout.legendArea.top(), metrics.horizontalAdvance(name),
                               layout.legendArea.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        x += metrics.horizontalAdvance(name) + metrics.height() / 2;
    }

    // The scale: its top, its middle where that is a whole number, and the base line.
    const std::uint64_t top = scaleTop();
    const QRect& plot = layout.plot;
    // Zero lies on the plot's bottom row and larger values above it. With a top of 50 and a plot
    // 100 pixels high, 25 lies 50 pixels up. Integer division would put every value below the top
    // on the base line.
    const auto yOf = [&](std::uint64_t value) {
        return plot.bottom() - static_cast<int>(static_cast<double>(value) /
                                                static_cast<double>(top) * plot.height());
    };
    // Of the tops scaleTop() can give, only 1 and 5 are odd; for them the top stands in for the
    // middle.
    for (const std::uint64_t tick : {top, top % 2 == 0 ? top / 2 : top, std::uint64_t{0}}) {
        const int y = yOf(tick);
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(text);
        painter.drawText(QRect(0, y - metrics.height() / 2, plot.left() - metrics.height() / 4,
                               metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(tick));
    }

    bool any = false;
    for (int i = 0; i < kDays; ++i) {
        const QDate day = firstDay().addDays(i);
        const QRect slot = layout.slot(i);
        // The bar takes seven tenths of its slot, 7 pixels of 10, and never less than one.
        const int barWidth = std::max(1, slot.width() * 7 / 10);
        const int left = slot.left() + (slot.width() - barWidth) / 2;
        std::uint64_t below = 0;
        for (std::size_t action = 0; action < kReportActions; ++action) {
            const std::uint64_t n = count(day, action);
            if (n == 0) {
                continue;
            }
            any = true;
            // Both edges come from running totals, so rounding leaves no gaps between the pieces.
            // Counts of 10 and then 15 fill 0 to 10 and 10 to 25 on the scale. A piece too small
            // for a pixel still gets one.
            const int from = yOf(below);
            const int to = yOf(below + n);
            painter.fillRect(QRect(left, to, barWidth, std::max(1, from - to)),
                             actionColor(action));
            below += n;
        }
        // Every week back from the last day, under its bar.
        if ((kDays - 1 - i) % 7 == 0) {
            const QString label = day.toString(QStringLiteral("dd/MM"));
            const int labelWidth = metrics.horizontalAdvance(label);
            painter.setPen(text);
            // A label may be wider than its slot; it uses the line that geometry() keeps free
            // under the plot.
            painter.drawText(QRect(slot.center().x() - labelWidth / 2, plot.bottom() + 2,
                                   labelWidth, metrics.height()),
                             Qt::AlignCenter, label);
        }
    }
    if (!any) {
        painter.setPen(text);
        painter.drawText(plot, Qt::AlignCenter,
                         counting_ ? QStringLiteral("Counting the changes…")
                                   : QStringLiteral("No changes in these days"));
    }
}

bool ChangesChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const Geometry layout = geometry();
        // The area reaches one line below the plot, so the date labels answer as well.
        if (layout.plot.adjusted(0, 0, 0, fontMetrics().height()).contains(help->pos())) {
            // The plot is exactly kDays slots wide, so a position inside it gives a valid index:
            // 25 pixels in, with slots of 10, is index 2, the third day.
            const int index = (help->pos().x() - layout.plot.left()) / layout.slotWidth;
            QToolTip::showText(help->globalPos(), dayText(firstDay().addDays(index)), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

QSize ChangesChart::sizeHint() const {
    // With the fixed vertical size policy, layouts keep the chart at this height, which grows with
    // the font.
    return {640, fontMetrics().height() * 10};
}

QSize ChangesChart::minimumSizeHint() const {
    return {320, fontMetrics().height() * 8};
}

}  // namespace tw
