/*
 * Holds the offered completion items and the highlighted index and signals real changes only;
 * setting new items leaves the index as it is.
 */
#include "SQLCompletionController.h"

namespace vantorel {

SQLCompletionController::SQLCompletionController(QObject *parent) : QObject(parent) { }

void SQLCompletionController::setItems(const QList<SQLCompletionItem> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    Q_EMIT itemsChanged();
}

void SQLCompletionController::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

} // namespace vantorel
