#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace vantorel {

// A column of child views, each kept under a key across updates: a new list of items makes
// the views of new keys, updates the views it already has, drops those of keys that left and
// moves the rest into order. So a view keeps its state for as long as its key stays.
class KeyedWidgetColumn
{
public:
    struct Item
    {
        QString key;
        // Makes the view, parented to the column's owner.
        std::function<QWidget *()> make;
        // Brings the view up to date; runs after make too, once the view is placed and shown.
        std::function<void(QWidget *)> update;
        Qt::Alignment alignment = {};
        // The height the view is likely to take at a width, for a column that makes views only
        // near the view to keep room for one not made yet.
        std::function<int(int width)> estimate;
    };

    KeyedWidgetColumn(QVBoxLayout *layout, QWidget *owner);

    // New views past the first `atLeast` are made only till `making` expires: the items
    // after are left out, for a later call to make. True when every item has its view.
    bool setItems(const QList<Item> &items, QDeadlineTimer making = QDeadlineTimer::Forever,
                  int atLeast = 1);
    // Drops every view.
    void clear();
    // Puts the view of `from` under `to`, for an item of that key to take over; nothing when
    // `from` has no view or `to` has one.
    void rekey(const QString &from, const QString &to);

    QWidget *view(const QString &key) const;
    // In column order.
    QList<QWidget *> views() const;

    // Takes a dropped view out of the window at once, so that nobody finds it before it is
    // deleted.
    static void drop(QWidget *view);

    // The views of one kind, in column order.
    template<typename View>
    static QList<View *> ofKind(const QList<QWidget *> &views)
    {
        QList<View *> found;
        for (QWidget *widget : views) {
            if (auto *view = qobject_cast<View *>(widget))
                found.append(view);
        }
        return found;
    }
    template<typename View>
    QList<View *> viewsOf() const
    {
        return ofKind<View>(views());
    }

private:
    struct Entry
    {
        QString key;
        QPointer<QWidget> view;
    };

    int columnWidth() const;
    void place(QWidget *view, int index, Qt::Alignment alignment);

    QVBoxLayout *m_layout;
    QWidget *m_owner;
    QList<Entry> m_entries;
};

} // namespace vantorel
