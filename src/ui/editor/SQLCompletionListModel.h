#pragma once

#include "core/editor/SQLCompletionItem.h"

#include <QAbstractListModel>
#include <QList>

namespace vantorel {

// Completion items as list rows, with the host's highlighted row; the lists' delegates paint
// straight from the items. Lists that show more than the label per row add their roles.
class SQLCompletionListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    QList<SQLCompletionItem> items;
    int selectedIndex = 0;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= items.size() || role != Qt::DisplayRole)
            return {};
        return items.at(index.row()).label;
    }

    void reset(const QList<SQLCompletionItem> &newItems, int newSelected)
    {
        beginResetModel();
        items = newItems;
        selectedIndex = newSelected;
        endResetModel();
    }
};

} // namespace vantorel
