#pragma once

#include "ExplorerRows.h"
#include "core/explorer/SchemaObject.h"

#include <QListView>
#include <QPointer>
#include <functional>

class QPropertyAnimation;

namespace vantorel {

class ExplorerModel;
class SchemaIndexStore;

// The explorer drawer's browse tree: one row per visible node of the model, drawn by
// ExplorerTreeDelegate. All tree state lives in the model; clicks go to it and double clicks of
// openable objects to the owner's open action.
class ExplorerTree : public QListView
{
    Q_OBJECT
public:
    using OpenAction = std::function<void(const SchemaObject &)>;

    // scrollDuration: how long keeping the selection in view animates.
    ExplorerTree(SchemaIndexStore *store, ExplorerModel *model, QWidget *parent = nullptr,
                 int scrollDuration = 120);
    ~ExplorerTree() override;

    void setOnOpen(OpenAction onOpen) { m_onOpen = std::move(onOpen); }
    const ExplorerRows<BrowseNode> &rows() const { return *m_rows; }
    // The row index of a node, or -1.
    int rowOf(const BrowseNodeID &id) const;

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void refreshRows();
    void followSelection();
    void seedWhenKeyChanges();
    void activateAt(const QPoint &position);

    QPointer<SchemaIndexStore> m_store;
    QPointer<ExplorerModel> m_model;
    ExplorerRows<BrowseNode> *m_rows;
    QPropertyAnimation *m_scrollAnimation;
    OpenAction m_onOpen;
    std::optional<qsizetype> m_seedingKey;
};

} // namespace vantorel
