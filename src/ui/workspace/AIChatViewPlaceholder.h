#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vantorel {

// Stands in for the assistant chat of the chat column until its area registers it: a composer
// field that takes the focus on "workspaceFocusChat" (not while the explorer drawer is open)
// and a button that posts "workspaceToggleAssistant".
class AIChatViewPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit AIChatViewPlaceholder(WorkspaceStatePtr state, QWidget *parent = nullptr);

    QLineEdit *composer() const { return m_composer; }
    QToolButton *toggleButton() const { return m_toggle; }

private:
    std::weak_ptr<WorkspaceState> m_state;
    QLineEdit *m_composer;
    QToolButton *m_toggle;
};

} // namespace vantorel
