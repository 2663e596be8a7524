/*
 * Shows the model's visible nodes as a flat list and sends clicks back to the model. A press goes
 * through activateAt to the model; the model's and store's signals then lead to refreshRows, which
 * hands the whole node list to the rows again. Following the selection and seeding are queued on
 * the event loop, so they run after the other signals of the same change. The model and store are
 * held as guarded pointers and may be null, so the methods test the model before using it.
 */
#include "ExplorerTree.h"

#include "ExplorerRowStyle.h"
#include "ExplorerTreeDelegate.h"
#include "core/explorer/ExplorerModel.h"
#include "core/schema/SchemaIndexStore.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace vantorel {

ExplorerTree::ExplorerTree(SchemaIndexStore *store, ExplorerModel *model, QWidget *parent,
                           int scrollDuration)
    : QListView(parent),
      m_store(store),
      m_model(model),
      m_rows(new ExplorerRows<BrowseNode>(this)),
      m_scrollAnimation(new QPropertyAnimation(this))
{
    setModel(m_rows);
    ExplorerRowStyle::setUpList(*this);
    setMouseTracking(false);
    // Only the top and bottom padding is set here; the delegate's geometry insets the left and
    // right of each row.
    setViewportMargins(0, int(ExplorerTreeDelegate::kOuterPadding), 0,
                       int(ExplorerTreeDelegate::kOuterPadding));
    // Both tests ask the model at paint time. Selection and expansion are therefore not copied
    // into the rows, and the guarded pointer makes both answer false once the model is gone.
    setItemDelegate(new ExplorerTreeDelegate(
        [this](const BrowseNode &node) { return m_model && m_model->treeSelection() == node.id; },
        [this](const BrowseNode &node) { return m_model && m_model->expanded().contains(node.id); },
        this));
    // The target is set later, in followSelection, just before each start.
    m_scrollAnimation->setPropertyName("value");
    m_scrollAnimation->setDuration(scrollDuration);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    if (m_model) {
        connect(m_model, &ExplorerModel::expandedChanged, this, &ExplorerTree::refreshRows);
        connect(m_model, &ExplorerModel::savedQueriesChanged, this, &ExplorerTree::refreshRows);
        connect(m_model, &ExplorerModel::boardsChanged, this, &ExplorerTree::refreshRows);
        connect(m_model, &ExplorerModel::treeSelectionChanged, this, [this] {
            refreshRows();
            // Once the model's other changes of the same step (an expansion) have landed.
            QMetaObject::invokeMethod(this, &ExplorerTree::followSelection, Qt::QueuedConnection);
        });
    }
    if (m_store) {
        for (auto signal : {&SchemaIndexStore::relationsChanged, &SchemaIndexStore::routinesChanged,
                            &SchemaIndexStore::typesChanged, &SchemaIndexStore::extensionsChanged})
            connect(m_store, signal, this, &ExplorerTree::refreshRows);
        connect(m_store, &SchemaIndexStore::schemasChanged, this, [this] {
            refreshRows();
            // After the rest of the snapshot (the relations to select from) has landed.
            QMetaObject::invokeMethod(this, &ExplorerTree::seedWhenKeyChanges,
                                      Qt::QueuedConnection);
        });
    }
    refreshRows();
}

ExplorerTree::~ExplorerTree() = default;

int ExplorerTree::rowOf(const BrowseNodeID &id) const
{
    const QList<BrowseNode> &rows = m_rows->rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id == id)
            return int(i);
    }
    return -1;
}

void ExplorerTree::refreshRows()
{
    m_rows->setRows(m_model ? m_model->visibleNodes() : QList<BrowseNode>());
    // A changed selection can leave the node list as it was, yet the delegate draws it
    // differently, so the repaint is asked for in any case.
    viewport()->update();
}

void ExplorerTree::followSelection()
{
    if (!m_model || !m_model->treeSelection())
        return;
    // A selected node with no row at the moment leaves the scroll position alone.
    const int row = rowOf(*m_model->treeSelection());
    if (row < 0)
        return;
    // Let the list work out the smallest scroll, then move there over a short ease-out.
    QScrollBar *bar = verticalScrollBar();
    // A run still in progress would go on writing its own values to the bar, so it ends before the
    // position is read.
    m_scrollAnimation->stop();
    const int from = bar->value();
    // This moves the bar at once and serves as a measurement. Going from 100 to 148, say, the bar
    // is put back to 100 and then animated to 148. With a duration of zero it simply stays at 148.
    scrollTo(m_rows->index(row), EnsureVisible);
    const int to = bar->value();
    if (from == to || m_scrollAnimation->duration() <= 0)
        return;
    bar->setValue(from);
    m_scrollAnimation->setTargetObject(bar);
    m_scrollAnimation->setStartValue(from);
    m_scrollAnimation->setEndValue(to);
    m_scrollAnimation->start();
}

void ExplorerTree::seedWhenKeyChanges()
{
    // A hidden tree doesn't seed; showEvent makes up for it, as it clears the key and calls this
    // again.
    if (!m_model || !isVisible())
        return;
    const qsizetype key = m_model->seedingKey();
    // An empty optional equals no key, so the first check after each showing passes on to the
    // model.
    if (m_seedingKey == key)
        return;
    // Stored before seeding, so a further call with the same key stops at the test above.
    m_seedingKey = key;
    m_model->seedIfNeeded();
}

void ExplorerTree::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // Each showing starts the seeding task afresh.
    m_seedingKey.reset();
    seedWhenKeyChanges();
}

void ExplorerTree::activateAt(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !m_model)
        return;
    // A copy: activating rebuilds the rows the reference would point into.
    const BrowseNode node = m_rows->row(index.row());
    m_model->activate(node);
}

void ExplorerTree::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called in the mouse handlers, so the list's own selection and dragging
    // stay out of play and the model alone holds the selection.
    if (event->button() == Qt::LeftButton)
        activateAt(event->position().toPoint());
    event->accept();
}

void ExplorerTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The second click of a double click is also a click.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Copied before activateAt, which may rebuild the rows; the open action then gets the node
    // that was clicked, not whatever has moved to that row.
    const BrowseNode node = m_rows->row(index.row());
    activateAt(event->position().toPoint());
    if (node.object && node.object->isOpenable() && m_onOpen)
        m_onOpen(*node.object);
}

void ExplorerTree::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ExplorerTree::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace vantorel
