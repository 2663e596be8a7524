/*
 * Ties a menu button to two switches in a shared WorkspaceState: whether SQL runs by itself and
 * whether the AI reads results. Menu clicks only call m_actions; the label and marks are redrawn
 * by refresh, which runs on the state's change signals, so a change made elsewhere shows here too.
 * Turning reading on is the one choice that can pass through a consent dialog first, from chooseOn
 * to askToRead.
 */
#include "QueryModeControl.h"

#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitConfirmation.h"

#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>

namespace vantorel {

QueryModeControl::QueryModeControl(std::shared_ptr<WorkspaceState> state, ModelContext *context,
                                   QWidget *parent)
    : ChatMenuButton(QStringLiteral("bolt.badge.automatic"), parent),
      m_actions(std::move(state), context)
{
    setObjectName(QStringLiteral("QueryModeControl"));
    // The items must exist before refresh, which sets their icons without a null check.
    buildMenu();
    WorkspaceState *workspace = &m_actions.state();
    connect(workspace, &WorkspaceState::aiAutoRunChanged, this, &QueryModeControl::refresh);
    connect(workspace, &WorkspaceState::aiReadResultsChanged, this, &QueryModeControl::refresh);
    refresh();
}

QMessageBox *QueryModeControl::consentDialog() const
{
    return m_consent;
}

void QueryModeControl::buildMenu()
{
    QMenu &menu = *popupMenu();
    addTitle(menu, tr("Execution"));
    m_approval = menu.addAction(QStringLiteral("Approval — you press ▶"), this,
                                [this] { m_actions.setAutoRun(false); });
    m_autoRun = menu.addAction(QStringLiteral("Auto-run — assistant runs it"), this,
                               [this] { m_actions.setAutoRun(true); });
    addTitle(menu, tr("AI reads results"));
    m_off = menu.addAction(QStringLiteral("Off — AI can't see results"), this,
                           [this] { m_actions.setReadResults(false); });
    m_on = menu.addAction(QStringLiteral("On — AI reads result rows"), this,
                          &QueryModeControl::chooseOn);
}

// Reads both switches anew and marks one item of each pair, so a mark never depends on which item
// was clicked.
void QueryModeControl::refresh()
{
    const WorkspaceState &state = m_actions.state();
    setLabel(queryModeText(state.aiAutoRun(), state.aiReadResults()));
    m_approval->setIcon(markIcon(!state.aiAutoRun()));
    m_autoRun->setIcon(markIcon(state.aiAutoRun()));
    m_off->setIcon(markIcon(!state.aiReadResults()));
    m_on->setIcon(markIcon(state.aiReadResults()));
}

void QueryModeControl::showEvent(QShowEvent *event)
{
    ChatMenuButton::showEvent(event);
    // Coming on screen, not a window coming back from the task bar.
    if (!event->spontaneous())
        m_actions.syncFromSettings();
}

void QueryModeControl::chooseOn()
{
    if (m_actions.requestReading())
        askToRead();
}

void QueryModeControl::askToRead()
{
    // One dialog at a time: choosing On again while it is up opens no second one.
    if (m_consent)
        return;
    const KitQuestion question {
        tr("Let the assistant read your data?"),
        tr("Query results — including any personal data — will be sent to your AI provider so "
           "the assistant can read them. Writes always require your approval."),
        tr("Enable")};
    // Reading is granted only by a click on Enable.
    m_consent = kitAskToConfirm(this, question, [this](bool granted) {
        // Cleared before the switch changes, so whoever hears of the change already finds
        // confirmRead false.
        m_consent = nullptr;
        if (granted)
            m_actions.setReadResults(true);
    });
}

} // namespace vantorel
