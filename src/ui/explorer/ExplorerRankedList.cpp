/*
 * Shows ranked hits and turns mouse clicks into callbacks. New hits and a new index both end in a
 * repaint and followSelection(), which scrolls when another hit has become the selection. The
 * mouse handlers never call the base class, so a click changes the highlight only once the owner
 * answers with setSelectedIndex().
 */
#include "ExplorerRankedList.h"

#include "ExplorerHitDelegate.h"
#include "ExplorerRowStyle.h"

#include <QMouseEvent>

namespace vantorel {

ExplorerRankedList::ExplorerRankedList(QWidget *parent)
    : QListView(parent), m_rows(new ExplorerRows<ObjectHit>(this))
{
    setModel(m_rows);
    ExplorerRowStyle::setUpList(*this);
    setViewportMargins(0, int(ExplorerHitDelegate::kOuterPadding), 0,
                       int(ExplorerHitDelegate::kOuterPadding));
    setItemDelegate(new ExplorerHitDelegate([this](int row) { return isRowSelected(row); }, this));
}

int ExplorerRankedList::effectiveSelection(qsizetype hitCount, int selectedIndex)
{
    // Without hits the upper bound below would be -1, under the lower bound, which std::clamp does
    // not allow.
    if (hitCount <= 0)
        return 0;
    return int(std::clamp<qsizetype>(selectedIndex, 0, hitCount - 1));
}

void ExplorerRankedList::setHits(const QList<ObjectHit> &hits)
{
    m_rows->setRows(hits);
    viewport()->update();
    followSelection();
}

void ExplorerRankedList::setSelectedIndex(int selectedIndex)
{
    m_selectedIndex = selectedIndex;
    viewport()->update();
    followSelection();
}

void ExplorerRankedList::followSelection()
{
    if (hits().isEmpty()) {
        m_shownSelection.reset();
        return;
    }
    const int row = effectiveSelection();
    const QString id = hits().at(row).id();
    // Compares identities, not rows: index 0 with a different hit in it scrolls, while the same
    // hit at a new row does not.
    if (m_shownSelection == id)
        return;
    m_shownSelection = id;
    scrollTo(m_rows->index(row), EnsureVisible);
}

void ExplorerRankedList::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && m_onSelect)
        m_onSelect(index.row());
}

void ExplorerRankedList::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // A copy, because the select callback may replace the rows before the object is opened.
    const SchemaObject object = m_rows->row(index.row()).object;
    if (m_onSelect)
        m_onSelect(index.row());
    if (object.isOpenable() && m_onOpen)
        m_onOpen(object);
}

void ExplorerRankedList::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ExplorerRankedList::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace vantorel
