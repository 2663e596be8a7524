#pragma once

#include "ExplorerRows.h"
#include "core/explorer/SchemaObject.h"

#include <QListView>
#include <functional>

namespace vantorel {

// The ranked search hits the drawer shows while a query is typed. It keeps no selection: it
// draws the drawer's selected index (clamped to the hits), keeps it in view and reports clicks.
class ExplorerRankedList : public QListView
{
    Q_OBJECT
public:
    using SelectAction = std::function<void(int index)>;
    using OpenAction = std::function<void(const SchemaObject &)>;

    explicit ExplorerRankedList(QWidget *parent = nullptr);

    // 0 with no hits, else selectedIndex clamped to the hits.
    static int effectiveSelection(qsizetype hitCount, int selectedIndex);

    void setHits(const QList<ObjectHit> &hits);
    const QList<ObjectHit> &hits() const { return m_rows->rows(); }
    void setSelectedIndex(int selectedIndex);
    int selectedIndex() const { return m_selectedIndex; }
    int effectiveSelection() const { return effectiveSelection(hits().size(), m_selectedIndex); }
    // Whether a row is drawn as the selection; never with no hits.
    bool isRowSelected(int row) const { return !hits().isEmpty() && row == effectiveSelection(); }

    void setOnSelect(SelectAction onSelect) { m_onSelect = std::move(onSelect); }
    void setOnOpen(OpenAction onOpen) { m_onOpen = std::move(onOpen); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void followSelection();

    ExplorerRows<ObjectHit> *m_rows;
    int m_selectedIndex = 0;
    // The hit last drawn as the selection, to scroll only when that changes.
    std::optional<QString> m_shownSelection;
    SelectAction m_onSelect;
    OpenAction m_onOpen;
};

} // namespace vantorel
