/*
 * Puts a sort and filter proxy over ChangesModel: a changed action or text reruns the filter,
 * which reads the source rows directly, while sorting compares the values of the model's own sort
 * role.
 */
#include "ui/changes_filter.h"

#include "ui/changes_model.h"

namespace tw {

ChangesFilter::ChangesFilter(ChangesModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), model_(model) {
    setSourceModel(&model_);
    setSortRole(ChangesModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

void ChangesFilter::setAction(const QString& action) {
    if (action != action_) {
        action_ = action;
        invalidateFilter();
    }
}

void ChangesFilter::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        invalidateFilter();
    }
}

bool ChangesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
    const ChangesModel::Row& row = model_.row(sourceRow);
    // The action must match whole and with its case, the text further down as a part in any case;
    // a row has to pass both.
    if (!action_.isEmpty() && row.text(ChangesColumn::Action) != action_) {
        return false;
    }
    if (text_.isEmpty()) {
        return true;
    }
    for (const ChangesColumn column :
         {ChangesColumn::Path, ChangesColumn::DirTo, ChangesColumn::DirFrom}) {
        if (row.text(column).contains(text_, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace tw
