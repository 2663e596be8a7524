#pragma once

#include <QPointer>
#include <QString>
#include <memory>

namespace vantorel {

class LLMSettings;
class ModelContext;
class WorkspaceState;

// The query mode button's text: the execution word ("Approval" or "Auto-run"), " · " and the
// reading word ("no read" or "AI reads").
QString queryModeText(bool autoRun, bool readResults);

// What the query mode control does with a workspace's two assistant switches. The workspace
// holds the values in force; the stored settings row remembers the last choice for workspaces
// opened later. Every change goes to both at once and is saved; a failed save is logged, the
// change stays in the workspace and, unsaved, in the context. Main thread.
class QueryModeActions
{
public:
    // Without a context (no store) changes reach the workspace only.
    QueryModeActions(std::shared_ptr<WorkspaceState> state, ModelContext *context);

    WorkspaceState &state() const { return *m_state; }

    void setAutoRun(bool autoRun);
    void setReadResults(bool readResults);
    // Whether turning reading on must ask the user first: false while reading is already on.
    // Writes nothing either way; consent given leads to setReadResults(true).
    bool requestReading() const;
    // Copies the stored switches into the workspace; with no stored row the workspace keeps
    // its own. Writes nothing to the store.
    void syncFromSettings();

private:
    void remember(void (LLMSettings::*setter)(bool), bool value);

    std::shared_ptr<WorkspaceState> m_state;
    QPointer<ModelContext> m_context;
};

} // namespace vantorel
