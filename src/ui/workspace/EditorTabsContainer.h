#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace vantorel {

class EditorTabChip;
class EditorTabFollowUps;

// The editor area of a workspace: the strip of tab chips, a divider and the shown tab's content
// (a fresh view whenever another tab is shown), or the workspace chat alone while no tab is
// open. Closing a tab here releases what the workspace holds for it; a change of the selection
// or of the number of tabs is followed up on the workspace (row panes, cached SQL results).
// Redrawn from the workspace on every change of its tabs or selection; it keeps nothing else.
class EditorTabsContainer : public QWidget
{
    Q_OBJECT
public:
    explicit EditorTabsContainer(WorkspaceStatePtr state, QWidget *parent = nullptr);
    ~EditorTabsContainer() override;

    // The close button's action.
    void closeTab(const WorkspaceTab &tab);
    // The context menu's action: closes every open tab among ids.
    void closeTabs(const QList<QUuid> &ids);

    // The context menu of the chip of tabID, as it opens; its commands take their tabs from
    // the strip when chosen. Deletes itself once closed.
    QMenu *tabMenu(const QUuid &tabID);

    // The chips in strip order; none while the chat is shown.
    QList<EditorTabChip *> chips() const;
    // The shown tab's content, or the chat view while no tab is open.
    QWidget *contentView() const { return m_content; }
    // The tab whose content is shown; none while the chat is shown.
    const std::optional<QUuid> &contentTabID() const { return m_contentTabID; }
    QScrollArea *strip() const { return m_strip; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void showChat();
    void showTabs();
    void buildStrip();
    void updateChips();
    void showContent(const WorkspaceTab &tab);
    QWidget *makeContent(const WorkspaceTab &tab);
    void dropStrip();
    // Runs one close with refreshes and follow-ups held until its changes are all made.
    template<typename Close>
    void closing(Close close);

    WorkspaceStatePtr m_state;
    EditorTabFollowUps *m_followUps;
    QVBoxLayout *m_column;
    QWidget *m_stripBar = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_chipRow = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QWidget *m_divider = nullptr;
    QHash<QUuid, EditorTabChip *> m_chips;
    QPointer<QWidget> m_content;
    std::optional<QUuid> m_contentTabID;
    bool m_showsChat = false;
    bool m_closing = false;
};

} // namespace vantorel
