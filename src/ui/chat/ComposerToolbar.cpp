/*
 * Lays out the row of composer controls and connects them to ComposerActions. User choices go out
 * through it, and its modelChanged signal brings the current model back into the menu, so a model
 * chosen elsewhere shows here as well. The new chat button follows the message list, and its
 * colours follow the palette.
 */
#include "ComposerToolbar.h"

#include "ComposerModeSwitcher.h"
#include "ModelPickerMenu.h"
#include "QueryModeControl.h"

#include "core/chat/ComposerActions.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace vantorel {

ComposerToolbar::ComposerToolbar(ComposerActions &actions, ModelContext *context, QWidget *parent)
    : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("composerToolbar"));
    m_newChat = new QToolButton(this);
    m_newChat->setObjectName(QStringLiteral("composerNewChat"));
    m_newChat->setText(QStringLiteral("New chat"));
    m_newChat->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newChat->setAutoRaise(true);
    m_newChat->setFont(KitFonts::system(KitFonts::kCaption));
    m_newChat->setFocusPolicy(Qt::NoFocus);
    m_newChat->setCursor(Qt::PointingHandCursor);
    m_modeSwitcher = new ComposerModeSwitcher(actions, ComposerModeSwitcher::Style::toolbar, this);
    m_modelMenu = new ModelPickerMenu(
        actions.currentProviderID(), actions.currentModelID(),
        [this](const QString &providerID, const QString &modelID) {
            m_actions.selectModel(providerID, modelID);
        },
        [this] { Q_EMIT configureRequested(); }, this);
    // shared_from_this() works only if a shared pointer already owns the workspace state; without
    // one it throws.
    m_queryMode = new QueryModeControl(actions.state().shared_from_this(), context, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_newChat);
    row->addWidget(m_modeSwitcher);
    row->addStretch(1);
    row->addWidget(m_modelMenu);
    row->addWidget(m_queryMode);

    connect(m_newChat, &QToolButton::clicked, this, [this] { m_actions.chat().newChat(); });
    connect(&actions.chat(), &ChatStore::messagesChanged, this, &ComposerToolbar::refreshNewChat);
    connect(&actions, &ComposerActions::modelChanged, this, [this] {
        m_modelMenu->setCurrent(m_actions.currentProviderID(), m_actions.currentModelID());
    });
    // The signals above report only later changes, so the starting visibility and colours are set
    // by hand.
    refreshNewChat();
    applyColors();
}

void ComposerToolbar::refreshNewChat()
{
    // A hidden button gives up its place in the layout, so the mode switch moves to the row's
    // start while the chat is empty.
    m_newChat->setVisible(!m_actions.chat().messages().isEmpty());
}

void ComposerToolbar::applyColors()
{
    const QColor secondary = KitColors::secondary(KitColors::isDark(this));
    // The icon is a picture already tinted in one colour, so it has to be made again whenever that
    // colour changes.
    m_newChat->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("square.and.pencil"), 12, secondary,
                                                devicePixelRatioF())));
    QPalette palette = m_newChat->palette();
    palette.setColor(QPalette::ButtonText, secondary);
    // Only the button's palette is set, so this does not send the toolbar another palette change
    // and start a loop.
    m_newChat->setPalette(palette);
}

void ComposerToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace vantorel
