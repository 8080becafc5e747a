/*
 * Turns report rows into display rows and keeps them in one ordered vector that Qt's views read.
 * addRows converts a batch, sorts it and merges it into rows_, announcing each insertion, so a
 * page may belong above, below or between the rows already held. Texts and sort minutes are worked
 * out once on the way in, and data() just picks from them. The batch and the table share the order
 * of shownBefore, and the binary searches rely on rows_ keeping it.
 */
#include "ui/changes_model.h"

#include <algorithm>
#include <chrono>

#include "platform/timestamp.h"

namespace tw {
namespace {

// In the order of ChangesColumn, because headerData indexes this array by section number.
const std::array<QString, kChangesColumns> kHeaders = {
    QStringLiteral("Action"),    QStringLiteral("Path"),      QStringLiteral("Period From"),
    QStringLiteral("Period To"), QStringLiteral("Dir To"),    QStringLiteral("Dir From"),
    QStringLiteral("File Name"), QStringLiteral("File Extn"), QStringLiteral("Parent Path")};

QString shown(std::string_view bytes) {
    // The size is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A text that readTimestamp cannot read gives -1, which sorts before times from 1970 on. 01:30 on
// 2 January 1970 gives 1 * 1440 + 90 = 1530.
qint64 minuteOf(const std::string& text) {
    const auto parts = readTimestamp(text);
    if (!parts) {
        return -1;
    }
    const auto days = std::chrono::sys_days(parts->date).time_since_epoch().count();
    return static_cast<qint64>(days) * 24 * 60 + parts->minuteOfDay;
}

// The later block first, and in a block the report's order.
bool shownBefore(const ChangesModel::Row& a, const ChangesModel::Row& b) {
    return a.block != b.block ? a.block > b.block : a.offset < b.offset;
}

ChangesModel::Row rowOf(const ReportRow& read) {
    ChangesModel::Row row;
    row.block = read.block;
    row.offset = read.offset;
    row.byName = read.byName();
    const auto set = [&](ChangesColumn column, std::string_view bytes) {
        row.texts[static_cast<std::size_t>(column)] = shown(bytes);
    };
    set(ChangesColumn::Action, read.field(ReportColumn::Action));
    set(ChangesColumn::Path, read.path());
    set(ChangesColumn::PeriodFrom, read.field(ReportColumn::PeriodFrom));
    set(ChangesColumn::PeriodTo, read.field(ReportColumn::PeriodTo));
    set(ChangesColumn::DirTo, read.folder(ReportColumn::DirTo));
    set(ChangesColumn::DirFrom, read.folder(ReportColumn::DirFrom));
    set(ChangesColumn::FileName, read.field(ReportColumn::FileName));
    set(ChangesColumn::FileExtn, read.field(ReportColumn::FileExtn));
    set(ChangesColumn::ParentPath, read.field(ReportColumn::ParentPath));
    row.periodFromMinute = minuteOf(read.field(ReportColumn::PeriodFrom));
    row.periodToMinute = minuteOf(read.field(ReportColumn::PeriodTo));
    return row;
}

}  // namespace

void ChangesModel::addRows(const std::vector<ReportRow>& rows) {
    std::vector<Row> fresh;
    fresh.reserve(rows.size());
    for (const auto& read : rows) {
        fresh.push_back(rowOf(read));
    }
    std::sort(fresh.begin(), fresh.end(), shownBefore);
    // A page goes in one piece, or in two where it holds the start of a block of which later
    // rows are shown already: each run of rows that belongs at one place is one insertion.
    auto next = fresh.begin();
    while (next != fresh.end()) {
        // With (block 9, offset 900) and (7, 700) shown, a page of (7, 650) and (5, 500) takes two
        // turns: (7, 650) goes in at index 1, before (7, 700), and (5, 500) at the end. Rows must
        // be new to the table: `place` then sorts after `next`, so a run has at least one row and
        // the loop advances.
        const auto place = std::lower_bound(rows_.begin(), rows_.end(), *next, shownBefore);
        const auto runEnd = place == rows_.end()
                                ? fresh.end()
                                : std::lower_bound(next, fresh.end(), *place, shownBefore);
        const int first = static_cast<int>(place - rows_.begin());
        beginInsertRows({}, first, first + static_cast<int>(runEnd - next) - 1);
        rows_.insert(place, std::make_move_iterator(next), std::make_move_iterator(runEnd));
        endInsertRows();
        next = runEnd;
    }
}

void ChangesModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int ChangesModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a cell has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kChangesColumns;
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& shownRow = row(index.row());
    const auto column = static_cast<ChangesColumn>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return shownRow.text(column);
        case kSortRole:
            // The periods sort as numbers, because their text would not sort by time: "02/01/2024"
            // comes after "01/01/2025" as text.
            if (column == ChangesColumn::PeriodFrom) {
                return shownRow.periodFromMinute;
            }
            if (column == ChangesColumn::PeriodTo) {
                return shownRow.periodToMinute;
            }
            return shownRow.text(column);
        case Qt::ToolTipRole:
            if (shownRow.byName &&
                (column == ChangesColumn::Path || column == ChangesColumn::DirTo ||
                 column == ChangesColumn::DirFrom)) {
                return QStringLiteral(
                    "Reported by name: a folder is known by its own name, not by its path.");
            }
            return {};
        default:
            return {};
    }
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kChangesColumns) {
        return {};
    }
    return kHeaders[static_cast<std::size_t>(section)];
}

}  // namespace tw
