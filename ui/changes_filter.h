#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace tw {

class ChangesModel;

// The rows of the Changes window that the user asks for: of one action, or holding a text in
// their path or folders (without regard to case), sorted by the column the user chose. Sorting
// keeps the model's order among equal rows, and no sort at all shows the newest first.
class ChangesFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit ChangesFilter(ChangesModel& model, QObject* parent = nullptr);

    // An action word ("Added"); empty for every action.
    void setAction(const QString& action);
    void setText(const QString& text);
    bool filters() const { return !action_.isEmpty() || !text_.isEmpty(); }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    ChangesModel& model_;
    QString action_;
    QString text_;
};

}  // namespace tw
