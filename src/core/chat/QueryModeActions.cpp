/*
 * Applies the two assistant switches to a workspace and mirrors them into the stored settings row.
 * Each setter writes the workspace first, then hands the matching LLMSettings setter to remember,
 * which fetches the row, changes it and saves the context. syncFromSettings goes the other way,
 * from row to workspace, and calls the workspace's setters directly, so loading stored values does
 * not save them again.
 */
#include "QueryModeActions.h"

#include "core/ai/AssistantSettings.h"
#include "core/platform/Logging.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreError.h"
#include "core/workspace/WorkspaceState.h"

namespace vantorel {

QString queryModeText(bool autoRun, bool readResults)
{
    const QString execution = autoRun ? QStringLiteral("Auto-run") : QStringLiteral("Approval");
    const QString reading = readResults ? QStringLiteral("AI reads") : QStringLiteral("no read");
    return execution + QStringLiteral(" · ") + reading;
}

QueryModeActions::QueryModeActions(std::shared_ptr<WorkspaceState> state, ModelContext *context)
    : m_state(std::move(state)), m_context(context)
{ }

void QueryModeActions::setAutoRun(bool autoRun)
{
    m_state->setAiAutoRun(autoRun);
    remember(&LLMSettings::setAiAutoRun, autoRun);
}

void QueryModeActions::setReadResults(bool readResults)
{
    m_state->setAiReadResults(readResults);
    remember(&LLMSettings::setAiReadResults, readResults);
}

bool QueryModeActions::requestReading() const
{
    return !m_state->aiReadResults();
}

void QueryModeActions::syncFromSettings()
{
    // QPointer turns null when the context is destroyed, so this covers a store that has gone away
    // as well as one never given.
    if (!m_context)
        return;
    try {
        if (const LLMSettings *row = AssistantSettings::current(*m_context)) {
            m_state->setAiAutoRun(row->aiAutoRun());
            m_state->setAiReadResults(row->aiReadResults());
        }
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Reading the assistant's query mode failed:" << error.message();
    }
}

// The member pointer lets both switches share one row lookup, save and error path.
void QueryModeActions::remember(void (LLMSettings::*setter)(bool), bool value)
{
    if (!m_context)
        return;
    // Nobody is told of a failure: the workspace already has the value, and a later save of
    // the context still carries the row's change.
    try {
        (AssistantSettings::currentForWriting(*m_context)->*setter)(value);
        m_context->save();
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Saving the assistant's query mode failed:" << error.message();
    }
}

} // namespace vantorel
