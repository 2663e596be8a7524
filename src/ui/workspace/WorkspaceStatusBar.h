#pragma once

#include "core/workspace/WorkspaceState.h"
#include "core/workspace/WorkspaceStatusItems.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace vantorel {

class Connection;

// The one-line bar under a workspace's card: connection state, location, "tx: idle", the
// read-only lock and the server's short version. Follows the session's state, the connection's
// fields and the workspace's read-only flag; it has no actions.
class WorkspaceStatusBar : public QWidget
{
    Q_OBJECT
public:
    WorkspaceStatusBar(WorkspaceStatePtr state, Connection *connection, QWidget *parent = nullptr);

    const QList<WorkspaceStatusItem> &items() const { return m_items; }
    // The texts shown, left to right ("" for the dot).
    QStringList shownTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *makeItem(const WorkspaceStatusItem &item);

    WorkspaceStatePtr m_state;
    QPointer<Connection> m_connection;
    QHBoxLayout *m_row;
    QList<WorkspaceStatusItem> m_items;
};

} // namespace vantorel
