/*
 * Lays out a hide button, a centred label and a text field in a column, then ties them to the
 * application's notifications: a click goes out as one, and a focus request arrives as another.
 */
#include "AIChatViewPlaceholder.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "ui/kit/KitSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

// The workspace is held only weakly, so this widget never keeps it alive.
AIChatViewPlaceholder::AIChatViewPlaceholder(WorkspaceStatePtr state, QWidget *parent)
    : QWidget(parent),
      m_state(state),
      m_composer(new QLineEdit(this)),
      m_toggle(new QToolButton(this))
{
    setObjectName(QStringLiteral("AIChatViewPlaceholder"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    auto *top = new QHBoxLayout;
    // The leading stretch pushes the button to the right edge.
    top->addStretch(1);
    m_toggle->setObjectName(QStringLiteral("ToggleAssistantButton"));
    m_toggle->setIcon(KitSymbols::icon(QStringLiteral("sidebar.right")));
    m_toggle->setAutoRaise(true);
    m_toggle->setToolTip(QStringLiteral("Hide assistant"));
    top->addWidget(m_toggle);
    column->addLayout(top);
    auto *label = new QLabel(QStringLiteral("AIChatView"), this);
    label->setAlignment(Qt::AlignCenter);
    // Stretch 1 gives the label the spare height, which keeps the composer at the bottom.
    column->addWidget(label, 1);
    m_composer->setObjectName(QStringLiteral("AIChatComposer"));
    column->addWidget(m_composer);

    connect(m_toggle, &QToolButton::clicked, this,
            [] { postWorkspaceNotification(WorkspaceNotification::workspaceToggleAssistant); });
    // With `this` as context, the connection ends with the widget, so the lambda cannot run on a
    // destroyed one.
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name) {
                if (name != WorkspaceNotification::workspaceFocusChat)
                    return;
                // Once the workspace is gone the lock yields null and the focus stays where it is.
                const WorkspaceStatePtr workspace = m_state.lock();
                if (workspace && !workspace->quickOpenActive())
                    m_composer->setFocus(Qt::OtherFocusReason);
            });
}

} // namespace vantorel
