#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "notify/report_reader.h"

namespace tw {

// The columns of the Changes window: the report's own, with the path that both row shapes
// give put second, and the period before the folders.
enum class ChangesColumn {
    Action,
    Path,
    PeriodFrom,
    PeriodTo,
    DirTo,
    DirFrom,
    FileName,
    FileExtn,
    ParentPath
};
inline constexpr int kChangesColumns = 9;

// The report's rows that have been read, as a table: blocks newest first, and the rows of one
// block in the order the report gives them. Texts are shown as UTF-8; bytes that are not
// become replacement characters.
class ChangesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // What the columns sort by: the time for the two period columns, the text for the rest.
    static constexpr int kSortRole = Qt::UserRole;

    struct Row {
        std::int64_t block = 0;
        std::uint64_t offset = 0;
        bool byName = false;
        std::array<QString, kChangesColumns> texts;
        qint64 periodFromMinute = -1;  // minutes since 1970 in local time; -1 without a time
        qint64 periodToMinute = -1;

        const QString& text(ChangesColumn column) const {
            return texts[static_cast<std::size_t>(column)];
        }
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Puts rows read from the report in their places, wherever they belong.
    void addRows(const std::vector<ReportRow>& rows);
    void clear();
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<Row> rows_;
};

}  // namespace tw
