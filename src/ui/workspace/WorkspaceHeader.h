#pragma once

#include "core/app/ShortcutAction.h"
#include "core/workspace/WorkspaceState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace vantorel {

class UserDefaults;

// A capsule button of the workspace header: symbol, title and a chip with the shortcut text;
// its tooltip is "title (shortcut)".
class HeaderActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HeaderActionButton(QWidget *parent = nullptr);

    void setContent(const QString &icon, const QString &title, const QString &shortcut);
    QString iconName() const { return m_iconName; }
    QString title() const { return m_title; }
    QString shortcut() const { return m_shortcut; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_iconName;
    QString m_title;
    QString m_shortcut;
    bool m_hovered = false;
};

// The bar at the top of a workspace's card: the "Read-only" badge, then at the right end the
// explorer button and, while tabs are open and the chat pane is hidden, the chat button. The
// buttons post "workspaceOpenBrowse" and "workspaceToggleChat"; their shortcut texts follow
// the user's settings as they change.
class WorkspaceHeader : public QWidget
{
    Q_OBJECT
public:
    WorkspaceHeader(WorkspaceStatePtr state, UserDefaults &defaults, QWidget *parent = nullptr);

    QWidget *readOnlyBadge() const { return m_badge; }
    HeaderActionButton *explorerButton() const { return m_explorer; }
    HeaderActionButton *chatButton() const { return m_chat; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Badge and buttons as the workspace and the stored shortcuts now say.
    void showState();
    QString shortcutText(ShortcutAction action) const;

    WorkspaceStatePtr m_state;
    QPointer<UserDefaults> m_defaults;
    QWidget *m_badge;
    HeaderActionButton *m_explorer;
    HeaderActionButton *m_chat;
};

} // namespace vantorel
