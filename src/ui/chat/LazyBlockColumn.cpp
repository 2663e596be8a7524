#include "LazyBlockColumn.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidgetItem>

#include <algorithm>
#include <optional>

namespace vantorel {

namespace {

// Once scrolling, the column keeps its bar till its blocks are clearly shorter: the bar's
// width rewraps them.
constexpr int kScrollsTill = LazyBlockColumn::kTallest * 9 / 10;
// Views are made this far beyond the viewport, at least, so that a scroll finds them made.
constexpr int kLeastReach = 200;
// A few views that left are deleted at once; past them, what a turn may spend deleting: a long
// text drops thousands at once.
constexpr qsizetype kDeletedAtOnce = 8;
constexpr std::chrono::milliseconds kDeletingBudget {3};
// How far the width may move before the estimates of the places are made again.
constexpr int kEstimateSlack = 24;

// The deadline of the pass of making views under way, if any: the views a view makes while it
// is made (the parts of a text) keep to it as well.
std::optional<QDeadlineTimer> g_making;

bool overlaps(int top, int bottom, int from, int to)
{
    return bottom >= from && top <= to;
}

} // namespace

LazyBlockColumn::LazyBlockColumn(int spacing, QWidget *parent)
    : QWidget(parent), m_spacing(spacing), m_bar(new QScrollBar(Qt::Vertical, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_bar->hide();
    m_bar->setSingleStep(20);
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_placing)
            setOffset(value);
    });
    m_makeTimer.setSingleShot(true);
    m_makeTimer.setInterval(0);
    connect(&m_makeTimer, &QTimer::timeout, this,
            [this] { makeNear(QDeadlineTimer(m_budget)); });
    m_retireTimer.setSingleShot(true);
    m_retireTimer.setInterval(0);
    connect(&m_retireTimer, &QTimer::timeout, this, &LazyBlockColumn::deleteRetired);
}

void LazyBlockColumn::setDeletesDirectly(bool directly)
{
    m_deletesDirectly = directly;
}

void LazyBlockColumn::setMakingPace(std::chrono::milliseconds budget, int atLeast)
{
    m_budget = budget;
    m_atLeast = atLeast;
}

void LazyBlockColumn::setItems(const QList<Item> &items, QDeadlineTimer making)
{
    QHash<QString, qsizetype> old;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        old.insert(m_entries.at(i).item.key, i);
    QList<Entry> entries;
    entries.reserve(items.size());
    for (const Item &item : items) {
        const auto at = old.find(item.key);
        if (at == old.end()) {
            entries.append({item});
            continue;
        }
        Entry kept = std::move(m_entries[at.value()]);
        old.erase(at);
        kept.item = item;
        entries.append(std::move(kept));
    }
    // Taken out first: an update below may come back here.
    QList<Entry> gone;
    for (const qsizetype index : std::as_const(old))
        gone.append(std::move(m_entries[index]));
    m_entries = std::move(entries);
    m_itemsChanged = true;
    qsizetype deleted = 0;
    for (const Entry &entry : std::as_const(gone)) {
        if (!entry.view)
            continue;
        // Views that are never on the stack of their own signals are deleted directly: taking
        // views out of the window one by one walks its focus chain each time, seconds for the
        // thousands of a long text.
        if (m_deletesDirectly && deleted++ < kDeletedAtOnce)
            delete entry.view.data();
        else if (m_deletesDirectly)
            retire(entry.view);
        else
            KeyedWidgetColumn::drop(entry.view);
    }
    // Updates run on a copy of the views: one may bring a new list of items meanwhile.
    QList<std::pair<QPointer<QWidget>, std::function<void(QWidget *)>>> updates;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.view && entry.item.update)
            updates.append({entry.view, entry.item.update});
    }
    for (const auto &[view, update] : std::as_const(updates)) {
        if (view)
            update(view);
    }
    makeNear(making);
}

void LazyBlockColumn::retire(QWidget *view)
{
    view->removeEventFilter(this);
    view->hide();
    m_retired.append(view);
    if (!m_retireTimer.isActive())
        m_retireTimer.start();
}

void LazyBlockColumn::deleteRetired()
{
    const QDeadlineTimer budget(kDeletingBudget);
    while (!m_retired.isEmpty() && !budget.hasExpired())
        delete m_retired.takeLast().data();
    if (!m_retired.isEmpty())
        m_retireTimer.start();
}

void LazyBlockColumn::rekey(const QString &from, const QString &to)
{
    if (view(to))
        return;
    for (Entry &entry : m_entries) {
        if (entry.item.key == from && entry.view) {
            entry.item.key = to;
            return;
        }
    }
}

QWidget *LazyBlockColumn::view(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.item.key == key)
            return entry.view;
    }
    return nullptr;
}

QList<QWidget *> LazyBlockColumn::views() const
{
    QList<QWidget *> views;
    for (const Entry &entry : m_entries) {
        if (entry.view)
            views.append(entry.view);
    }
    return views;
}

QWidget *LazyBlockColumn::viewAt(qsizetype index) const
{
    return m_entries.at(index).view;
}

QRect LazyBlockColumn::placeOf(qsizetype index) const
{
    const Entry &entry = m_entries.at(index);
    return {0, entry.top - m_offset, innerWidth(), std::max(entry.height, 0)};
}

QSize LazyBlockColumn::sizeHint() const
{
    return {0, m_scrolls ? kTallest : m_total};
}

QSize LazyBlockColumn::minimumSizeHint() const
{
    return sizeHint();
}

void LazyBlockColumn::make(Entry &entry, int width)
{
    QWidget *view = entry.item.make();
    entry.view = view;
    entry.parked = false;
    view->installEventFilter(this);
    // A view that lays its parts out grows at once when they ask for more, before it lays them
    // out in its old height (see eventFilter).
    if (QLayout *parts = view->layout())
        parts->setSizeConstraint(QLayout::SetMinimumSize);
    // At the width it will have before its update fills it: text is laid out once.
    view->setGeometry(0, entry.top - m_offset, width, view->height());
    view->show();
    if (entry.item.update)
        entry.item.update(view);
}

void LazyBlockColumn::park(Entry &entry)
{
    entry.parked = true;
    entry.view->hide();
}

void LazyBlockColumn::unpark(Entry &entry)
{
    entry.parked = false;
    entry.view->show();
}

// The height the entry's place takes, or -1 for none (a view its update hid).
int LazyBlockColumn::heightOf(Entry &entry, int width) const
{
    if (entry.view && !entry.parked) {
        if (entry.view->isHidden())
            return -1;
        // A view of a fixed height gets that from a layout too; asking a text view for its
        // hints goes through the style for its scroll bars, at every placing of every view.
        const int fixed = entry.view->minimumHeight();
        if (fixed == entry.view->maximumHeight()
            && entry.view->sizePolicy().verticalPolicy() != QSizePolicy::Ignored)
            return fixed;
        const QWidgetItem item(entry.view);
        return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    }
    // A parked view comes back at its last height, measured again once shown. An estimate is
    // rough: one made for a width a scroll bar's apart serves, so that a long answer's
    // thousand texts are not estimated again as the column's own bar comes or goes.
    if (entry.height >= 0
        && (entry.view || std::abs(entry.heightWidth - width) <= kEstimateSlack))
        return entry.height;
    entry.height = entry.item.estimate ? std::max(0, entry.item.estimate(width)) : 0;
    entry.heightWidth = width;
    return entry.height;
}

int LazyBlockColumn::innerWidth() const
{
    return width() - (m_scrolls ? m_bar->sizeHint().width() : 0);
}

void LazyBlockColumn::place()
{
    if (m_placing)
        return;
    m_placing = true;
    m_itemsChanged = false;
    const int before = m_scrolls ? kTallest : m_total;
    for (int round = 0; round < 2; ++round) {
        const int width = innerWidth();
        int y = 0;
        bool any = false;
        for (Entry &entry : m_entries) {
            const int height = heightOf(entry, width);
            if (height < 0) {
                entry.top = y;
                continue;
            }
            y += any ? m_spacing : 0;
            any = true;
            entry.top = y;
            if (entry.view && !entry.parked) {
                entry.height = height;
                entry.heightWidth = width;
            }
            y += height;
        }
        m_total = y;
        const bool scrolls = m_scrolls ? m_total > kScrollsTill : m_total > kTallest;
        if (scrolls == m_scrolls)
            break;
        // The bar takes width from the blocks, or gives it back: their heights change.
        m_scrolls = scrolls;
    }
    const int shown = m_scrolls ? kTallest : m_total;
    const int most = std::max(0, m_total - shown);
    m_bar->setRange(0, most);
    m_bar->setVisible(m_scrolls);
    m_offset = m_atEnd && m_scrolls ? most : std::clamp(m_offset, 0, most);
    m_bar->setValue(m_offset);
    const int width = innerWidth();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.view && !entry.parked && !entry.view->isHidden())
            entry.view->setGeometry(0, entry.top - m_offset, width, entry.height);
    }
    // Within the part of the column in view, so that it reads as a bar of its own. A bar's
    // size hint asks the style each time: worked out only while it shows.
    if (m_scrolls) {
        const std::optional<QRect> window = seen();
        const QRect barRect = (window ? *window : rect()).intersected(rect());
        const int barWidth = m_bar->sizeHint().width();
        m_bar->setGeometry(width, barRect.top(), barWidth, std::max(barRect.height(), 0));
        m_bar->setPageStep(std::max(barRect.height(), 1));
        m_bar->raise();
    }
    m_placing = false;
    if (shown == before)
        return;
    updateGeometry();
    // A column within a column moves what follows it at once, as its own views do.
    if (auto *outer = qobject_cast<LazyBlockColumn *>(parentWidget()))
        outer->place();
}

void LazyBlockColumn::setOffset(int offset)
{
    m_offset = offset;
    m_atEnd = offset >= m_bar->maximum();
    place();
    scheduleMaking();
}

void LazyBlockColumn::watchScrollArea()
{
    QScrollBar *bar = nullptr;
    QWidget *viewport = nullptr;
    for (QWidget *widget = parentWidget(); widget && widget->parentWidget();
         widget = widget->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
        if (area && area->viewport() == widget) {
            bar = area->verticalScrollBar();
            viewport = widget;
            break;
        }
    }
    m_viewport = viewport;
    if (bar == m_watched)
        return;
    for (const QMetaObject::Connection &watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_watched = bar;
    if (!bar)
        return;
    // A hidden column (its bubble parked) has nothing to make: it looks again once shown.
    // Every answer made so far holds columns, and a scroll step must not wake them all.
    m_watches.append(connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!isVisible())
            return;
        scheduleMaking();
        if (m_scrolls)
            place();
    }));
    m_watches.append(connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (isVisible())
            scheduleMaking();
    }));
}

// The scroll area's viewport in the column's coordinates; none outside a scroll area.
std::optional<QRect> LazyBlockColumn::seen() const
{
    if (!m_viewport || !m_viewport->isAncestorOf(this))
        return std::nullopt;
    return QRect(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
}

void LazyBlockColumn::scheduleMaking()
{
    if (!m_makeTimer.isActive())
        m_makeTimer.start();
}

void LazyBlockColumn::makeWholeNow()
{
    // As last placed: a long answer's places are not added up again for nothing. Should a new
    // width make it long after all, the pass keeps to its budget.
    if (!isVisible() || m_total > kMadeWhole)
        return;
    m_makeTimer.stop();
    makeNear(QDeadlineTimer(m_budget));
}

// Makes the views of the places within reach of the viewport, those on screen first, and
// parks the views far from it. The views made move the places after them: a next pass looks
// again.
void LazyBlockColumn::makeNear(QDeadlineTimer making)
{
    if (g_making)
        making = std::min(making, *g_making);
    watchScrollArea();
    // Hidden, say parked by the transcript: nothing is made till it shows again, and the
    // places are laid out again only for a change of items, which its height must follow.
    if (m_viewport && !isVisible()) {
        if (m_itemsChanged)
            place();
        return;
    }
    place();
    // A short column is made whole wherever it is, its views kept while it shows: what holds
    // it makes and parks it as one, and its making costs no more than one view of a long text.
    const bool whole = m_total <= kMadeWhole;
    const std::optional<QRect> window = whole ? std::nullopt : seen();
    const QRect inView = window ? window->translated(0, m_offset) : QRect(0, 0, 1, m_total + 1);
    const int reach = window ? std::max(window->height(), kLeastReach) : m_total + 1;
    const int nearFrom = inView.top() - reach;
    const int nearTo = inView.bottom() + reach;
    int made = 0;
    bool more = false;
    const int width = innerWidth();
    for (const bool onScreen : {true, false}) {
        for (qsizetype index = 0; index < m_entries.size() && !more; ++index) {
            Entry &entry = m_entries[index];
            const int bottom = entry.top + std::max(entry.height, 0);
            const bool due = onScreen ? overlaps(entry.top, bottom, inView.top(), inView.bottom())
                                      : overlaps(entry.top, bottom, nearFrom, nearTo);
            if (!due || (entry.view && !entry.parked))
                continue;
            // The first few in view are made at once; those only near it, within the budget.
            if (!whole && (made >= m_atLeast || !onScreen) && making.hasExpired()) {
                more = true;
                break;
            }
            const qsizetype count = m_entries.size();
            if (entry.view) {
                unpark(entry);
            } else {
                const std::optional<QDeadlineTimer> outer
                    = std::exchange(g_making, g_making ? std::min(*g_making, making) : making);
                make(entry, width);
                g_making = outer;
            }
            ++made;
            // The view's update brought a new list of items: look again at the next turn.
            if (m_entries.size() != count) {
                more = true;
                break;
            }
        }
    }
    if (window) {
        const int keepFrom = inView.top() - 3 * reach;
        const int keepTo = inView.bottom() + 3 * reach;
        for (Entry &entry : m_entries) {
            if (entry.view && !entry.parked
                && !overlaps(entry.top, entry.top + entry.height, keepFrom, keepTo))
                park(entry);
        }
    }
    if (made > 0)
        place();
    if (made > 0 || more)
        scheduleMaking();
}

bool LazyBlockColumn::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        place();
        return true;
    }
    return QWidget::event(event);
}

// A view that asks for another size gets it at once, before its own layout lays its parts out
// in the old one; the views after it move along.
bool LazyBlockColumn::eventFilter(QObject *watched, QEvent *event)
{
    const bool asks = event->type() == QEvent::LayoutRequest
        || (event->type() == QEvent::Resize
            && static_cast<QResizeEvent *>(event)->size().height()
                != static_cast<QResizeEvent *>(event)->oldSize().height());
    if (asks && !m_placing && watched->parent() == this)
        place();
    return QWidget::eventFilter(watched, event);
}

void LazyBlockColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
    scheduleMaking();
}

// Moved within what holds it (a column within a column scrolled), other places come near.
void LazyBlockColumn::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    scheduleMaking();
}

void LazyBlockColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleMaking();
}

// Scrolls the blocks within while they can go further that way; then the scroll area around
// takes the wheel.
void LazyBlockColumn::wheelEvent(QWheelEvent *event)
{
    event->ignore();
    if (m_scrolls)
        QCoreApplication::sendEvent(m_bar, event);
}

} // namespace vantorel
