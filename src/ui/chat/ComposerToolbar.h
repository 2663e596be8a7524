#pragma once

#include <QWidget>

class QToolButton;

namespace vantorel {

class ComposerActions;
class ComposerModeSwitcher;
class ModelContext;
class ModelPickerMenu;
class QueryModeControl;

// The row under the docked composer: "New chat" once the chat has messages, the mode switch,
// then at the far end the model menu and the query mode control.
class ComposerToolbar : public QWidget
{
    Q_OBJECT
public:
    ComposerToolbar(ComposerActions &actions, ModelContext *context, QWidget *parent = nullptr);

    QToolButton *newChatButton() const { return m_newChat; }
    ComposerModeSwitcher *modeSwitcher() const { return m_modeSwitcher; }
    ModelPickerMenu *modelMenu() const { return m_modelMenu; }
    QueryModeControl *queryModeControl() const { return m_queryMode; }

Q_SIGNALS:
    // "Configure AI provider…" in the model menu: the chat view shows the AI setup sheet.
    void configureRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshNewChat();
    void applyColors();

    ComposerActions &m_actions;
    QToolButton *m_newChat;
    ComposerModeSwitcher *m_modeSwitcher;
    ModelPickerMenu *m_modelMenu;
    QueryModeControl *m_queryMode;
};

} // namespace vantorel
