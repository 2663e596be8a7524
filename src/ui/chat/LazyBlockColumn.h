#pragma once

#include "KeyedWidgetColumn.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

class QScrollBar;

namespace vantorel {

// A column of keyed views for the blocks of an answer, kept like KeyedWidgetColumn's, but
// made only near the view: a view is made when its place comes within reach of the viewport
// of the scroll area the column sits in, and hidden again when it goes far out of it; till
// made, a place is empty room of its item's estimated height, of its last height once it had a
// view. Outside a scroll area every view is made. The views are placed here rather than by a
// layout, each at its own height as soon as it asks for another: they never overlap or cut each
// other off while the layouts around catch up, and the column's height is not bound by a
// layout's limit. Taller than `kTallest`, the column keeps that height and scrolls its blocks
// within itself, keeping its end in view while it is there. A column of no more than
// `kMadeWhole` makes all its views, wherever it is: what holds it parks it as a whole.
class LazyBlockColumn : public QWidget
{
    Q_OBJECT
public:
    using Item = KeyedWidgetColumn::Item;

    // Well under what a layout can give (QLAYOUTSIZE_MAX, 524,287 px) with the rest of a
    // bubble and the transcript around it.
    static constexpr int kTallest = 200'000;
    // A column whose places add up to no more than this makes all its views at once.
    static constexpr int kMadeWhole = 1500;

    explicit LazyBlockColumn(int spacing, QWidget *parent = nullptr);

    // What one pass of making views may spend once it made `atLeast`: views cost milliseconds
    // each, so the rest come at the next turns of the event loop.
    void setMakingPace(std::chrono::milliseconds budget, int atLeast);
    // Views of keys that left are deleted directly rather than taken out of the window first,
    // a few at once and the rest hidden at once and deleted over the next turns of the event
    // loop: for views whose own signals never lead back here.
    void setDeletesDirectly(bool directly);
    // Keeps the views of the keys still there and updates them, drops those of the keys that
    // left, and makes the views of new items near the view, past `atLeast` only till `making`
    // expires.
    void setItems(const QList<Item> &items, QDeadlineTimer making = QDeadlineTimer::Forever);
    // Puts the view of `from` under `to`, for an item of that key to take over; nothing when
    // `from` has no view or `to` has one.
    void rekey(const QString &from, const QString &to);

    QWidget *view(const QString &key) const;
    // The views made, in column order.
    QList<QWidget *> views() const;
    template<typename View>
    QList<View *> viewsOf() const
    {
        return KeyedWidgetColumn::ofKind<View>(views());
    }
    qsizetype count() const { return m_entries.size(); }
    // The view of the item at index, null while it has none.
    QWidget *viewAt(qsizetype index) const;
    // Where the item at index is, made or not, in the column's coordinates.
    QRect placeOf(qsizetype index) const;
    // The blocks' height, also when the column is shorter and scrolls them.
    int contentHeight() const { return m_total; }
    // The column's own scroll bar; hidden while its blocks fit.
    QScrollBar *ownScrollBar() const { return m_bar; }
    // Some item near the view is still without its view.
    bool isMaking() const { return m_makeTimer.isActive(); }
    // A shown column short enough to be made whole makes all its views now; a longer one
    // waits till it is placed.
    void makeWholeNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Entry
    {
        Item item;
        QPointer<QWidget> view;
        // Hidden for being far from the view; its height is the last it had.
        bool parked = false;
        // The height last placed at, and the width it was for.
        int height = -1;
        int heightWidth = -1;
        int top = 0;
    };

    void make(Entry &entry, int width);
    void park(Entry &entry);
    void unpark(Entry &entry);
    void makeNear(QDeadlineTimer making);
    void scheduleMaking();
    // Lays the places out again and moves the views into theirs.
    void place();
    int heightOf(Entry &entry, int width) const;
    int innerWidth() const;
    void watchScrollArea();
    std::optional<QRect> seen() const;
    void setOffset(int offset);
    void retire(QWidget *view);
    void deleteRetired();

    int m_spacing;
    std::chrono::milliseconds m_budget {6};
    int m_atLeast = 4;
    QList<Entry> m_entries;
    int m_total = 0;
    // How far the blocks are scrolled within the column.
    int m_offset = 0;
    bool m_atEnd = true;
    bool m_scrolls = false;
    QScrollBar *m_bar;
    QTimer m_makeTimer;
    QPointer<QScrollBar> m_watched;
    QPointer<QWidget> m_viewport;
    QList<QMetaObject::Connection> m_watches;
    bool m_placing = false;
    // The items changed since the places were last laid out.
    bool m_itemsChanged = false;
    bool m_deletesDirectly = false;
    // Views that left, hidden, still to delete.
    QList<QPointer<QWidget>> m_retired;
    QTimer m_retireTimer;
};

} // namespace vantorel
