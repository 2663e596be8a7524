/*
 * Reconciles a vertical layout with a list of keyed items in one forward pass. setItems indexes
 * the live views by key, claims or makes one per item, puts it at its position in the layout, runs
 * its update, and finally drops the views nobody claimed. The layout starts at index 0 with these
 * views, and m_entries records the same order. Entries hold guarded pointers, so a view destroyed
 * elsewhere reads as null and is made anew.
 */
#include "KeyedWidgetColumn.h"

#include <QHash>
#include <QVBoxLayout>

namespace vantorel {

KeyedWidgetColumn::KeyedWidgetColumn(QVBoxLayout *layout, QWidget *owner)
    : m_layout(layout), m_owner(owner)
{ }

bool KeyedWidgetColumn::setItems(const QList<Item> &items, QDeadlineTimer making, int atLeast)
{
    bool complete = true;
    int made = 0;
    QHash<QString, QWidget *> kept;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.view)
            kept.insert(entry.key, entry.view);
    }
    QList<Entry> entries;
    entries.reserve(items.size());
    for (const Item &item : items) {
        QWidget *view = kept.take(item.key);
        const bool isNew = !view;
        // Only new views are subject to the deadline. With atLeast 1, an expired deadline and
        // three new items, the first is made, the other two are skipped and the result is false.
        if (isNew && made >= atLeast && making.hasExpired()) {
            complete = false;
            continue;
        }
        if (isNew) {
            view = item.make();
            ++made;
            // The width it will have, before its update fills it: text is laid out once.
            if (!item.alignment)
                view->resize(columnWidth(), view->height());
        }
        // The index counts the entries so far, not the items, so a skipped item leaves no gap.
        place(view, int(entries.size()), item.alignment);
        // A view added to a parent already on screen stays hidden until told; the update may
        // hide it again.
        if (isNew)
            view->show();
        if (item.update)
            item.update(view);
        entries.append({item.key, view});
    }
    for (QWidget *gone : std::as_const(kept))
        drop(gone);
    m_entries = std::move(entries);
    return complete;
}

int KeyedWidgetColumn::columnWidth() const
{
    const QRect inside = m_layout->contentsRect();
    if (inside.isValid())
        return inside.width();
    // Before its first layout pass the rectangle is invalid, so the owner's width stands in: 400
    // with margins of 12 gives 376.
    const QMargins margins = m_layout->contentsMargins();
    return m_owner->width() - margins.left() - margins.right();
}

void KeyedWidgetColumn::clear()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.view)
            drop(entry.view);
    }
    m_entries.clear();
}

void KeyedWidgetColumn::rekey(const QString &from, const QString &to)
{
    if (view(to))
        return;
    for (Entry &entry : m_entries) {
        if (entry.key == from && entry.view) {
            entry.key = to;
            return;
        }
    }
}

QWidget *KeyedWidgetColumn::view(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.key == key)
            return entry.view;
    }
    return nullptr;
}

QList<QWidget *> KeyedWidgetColumn::views() const
{
    QList<QWidget *> views;
    for (const Entry &entry : m_entries) {
        if (entry.view)
            views.append(entry.view);
    }
    return views;
}

void KeyedWidgetColumn::drop(QWidget *view)
{
    // Out of the tree at once, so that nobody finds it before it is deleted.
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void KeyedWidgetColumn::place(QWidget *view, int index, Qt::Alignment alignment)
{
    // Going from A, B, C to C, A, B moves only C; A and B are then found in place.
    QLayoutItem *at = m_layout->itemAt(index);
    if (at && at->widget() == view)
        return;
    if (view->parentWidget() != m_owner)
        view->setParent(m_owner);
    m_layout->removeWidget(view);
    m_layout->insertWidget(index, view, 0, alignment);
}

} // namespace vantorel
