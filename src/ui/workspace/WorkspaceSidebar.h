#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace vantorel {

class Connection;
class FetchObserver;
class ThinScroller;
class ModelContext;
class WorkspaceHub;

// One open workspace in the sidebar: the connection's initials on a rounded tile, active or
// not, with the session's status dot in the bottom trailing corner.
class WorkspaceTile : public QAbstractButton
{
    Q_OBJECT
public:
    WorkspaceTile(WorkspaceStatePtr workspace, QWidget *parent = nullptr);

    const WorkspaceStatePtr &workspace() const { return m_workspace; }
    QString monogram() const { return m_monogram; }
    bool isActive() const { return m_active; }
    void setConnectionName(const QString &name);
    void setActive(bool active);
    // The dot's colour for the session's state now.
    QColor dotColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkspaceStatePtr m_workspace;
    QString m_monogram;
    bool m_active = false;
};

// The column of open workspaces at the window's leading edge: a home button, then one tile per
// workspace of the hub in its order. A click activates a tile's workspace while the hub still
// has it; the tile's menu closes it. Connections are followed live, so a rename shows at once
// and a deleted connection's workspace gets no tile.
class WorkspaceSidebar : public QWidget
{
    Q_OBJECT
public:
    WorkspaceSidebar(WorkspaceHub *hub, ModelContext *context, QWidget *parent = nullptr);

    QAbstractButton *homeButton() const { return m_home; }
    QList<WorkspaceTile *> tiles() const { return m_tiles; }
    // The tiles scroll under the home button when more are open than fit.
    QScrollArea *tileArea() const { return m_area; }
    ThinScroller *scroller() const { return m_scroller; }
    // The tile's context menu action.
    void closeWorkspace(const QUuid &connectionID);

    static constexpr int kWidth = 76;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea *buildTileArea();
    void placeScroller();
    void revealActive();
    void rebuild();
    void refreshActive();
    Connection *connectionFor(const QUuid &id) const;

    QPointer<WorkspaceHub> m_hub;
    FetchObserver *m_connections;
    QAbstractButton *m_home;
    QScrollArea *m_area = nullptr;
    ThinScroller *m_scroller = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<WorkspaceTile *> m_tiles;
};

} // namespace vantorel
