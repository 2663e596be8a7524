#pragma once

#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatMessageBubble.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/SQLCardSuccessView.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/workspace/WorkspaceView.h"

#include <QList>
#include <QString>
#include <QtTest>
#include <memory>

namespace vantorel::test {

// The workspace's view at a desktop size, shown and active, auto-run and reading on, with no
// animation; nothing when the window never became active.
inline std::unique_ptr<WorkspaceView> showWorkspace(const WorkspaceStatePtr &state,
                                                    Connection *connection, UserDefaults &defaults)
{
    state->setAiAutoRun(true);
    state->setAiReadResults(true);
    auto view = std::make_unique<WorkspaceView>(state, connection, defaults,
                                                WorkspaceViewDurations {0, 0, 0});
    view->resize(1300, 860);
    view->show();
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get()))
        return nullptr;
    return view;
}

// Types the question into the chat's current box and sends it with Return, as a user does.
inline void askInChat(WorkspaceChatView *view, const QString &question)
{
    ChatAskField *field = view->currentBox()->askField();
    QTest::keyClicks(field, question);
    QTest::keyClick(field, Qt::Key_Return);
}

// The cards of the transcript's made bubbles, in order.
inline QList<SQLResultCard *> transcriptCards(WorkspaceChatView *view)
{
    QList<SQLResultCard *> found;
    for (ChatMessageBubble *bubble : view->transcript()->madeBubbles())
        found.append(bubble->cards());
    return found;
}

// The tool rows of the transcript's made bubbles, in order.
inline QList<ToolActivityRow *> transcriptToolRows(WorkspaceChatView *view)
{
    QList<ToolActivityRow *> found;
    for (ChatMessageBubble *bubble : view->transcript()->madeBubbles())
        found.append(bubble->toolRows());
    return found;
}

// Whether the card shows its result grid with this many rows.
inline bool cardShowsRows(SQLResultCard *card, int rows)
{
    SQLCardSuccessView *success = card->successView();
    return success && success->grid() && success->grid()->isVisible()
        && success->grid()->model()->rowCount() == rows;
}

} // namespace vantorel::test
