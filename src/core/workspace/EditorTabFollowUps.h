#pragma once

#include "WorkspaceState.h"

#include <QObject>
#include <QUuid>
#include <optional>

namespace vantorel {

// What the editor area asks of its workspace after the tabs change: a new selection reconciles
// the row panes and tells the SQL tabs' result cache; a new number of tabs reconciles the row
// panes. Each runs once per change, against the values last seen, never for the values the
// workspace had when this was made. While held (a close in progress, which changes the list
// and the selection one after the other), changes are only looked at on release.
class EditorTabFollowUps : public QObject
{
    Q_OBJECT
public:
    EditorTabFollowUps(WorkspaceState *workspace, QObject *parent = nullptr);

    void hold();
    void release();

    // Holds the follow-ups for the life of the guard.
    class Hold
    {
    public:
        explicit Hold(EditorTabFollowUps &followUps) : m_followUps(followUps)
        {
            m_followUps.hold();
        }
        ~Hold() { m_followUps.release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        EditorTabFollowUps &m_followUps;
    };

private:
    void check();

    WorkspaceState *m_workspace;
    std::optional<QUuid> m_selectedTabID;
    qsizetype m_tabCount;
    int m_holds = 0;
};

} // namespace vantorel
