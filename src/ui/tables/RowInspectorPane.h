#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QPointer>
#include <QWidget>
#include <chrono>

class QVBoxLayout;

namespace vantorel {

class KitEmptyState;
class RowInspectorContent;

// The workspace's row inspector: an empty state while no row is inspected, else the content
// for the inspected row. A snapshot of another row (another connection, tab, table, position
// or identity) gets a fresh content; the snapshot that follows the content's own save keeps it.
class RowInspectorPane : public QWidget
{
    Q_OBJECT
public:
    explicit RowInspectorPane(WorkspaceStatePtr state,
                              std::chrono::milliseconds toastDuration = std::chrono::seconds(2),
                              QWidget *parent = nullptr);
    ~RowInspectorPane() override;

    const WorkspaceStatePtr &state() const { return m_state; }
    // Null while the empty state shows.
    RowInspectorContent *content() const;
    KitEmptyState *emptyState() const { return m_empty; }

private:
    void showInspectedRow();

    WorkspaceStatePtr m_state;
    std::chrono::milliseconds m_toastDuration;
    QVBoxLayout *m_layout;
    KitEmptyState *m_empty;
    QPointer<RowInspectorContent> m_content;
};

} // namespace vantorel
