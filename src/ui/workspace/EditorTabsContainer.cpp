/*
 * Keeps the editor area in step with the workspace's tabs: a chat view when there are none,
 * otherwise a strip of chips above the shown tab's content. Changes of the list and of the
 * selection both end in refresh(), which compares what is up with the state and builds only what
 * differs. Clicks on chips and menu choices change the state, and the view follows through its
 * signals. Closing runs through closing(), which holds back the refreshes in between and does one
 * at the end. Replaced widgets go through retire().
 */
#include "EditorTabsContainer.h"

#include "EditorTabChip.h"
#include "WorkspaceContentViews.h"
#include "core/workspace/EditorTabClosing.h"
#include "core/workspace/EditorTabFollowUps.h"
#include "core/workspace/EditorTabStrip.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitSheetParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vantorel {

namespace {

constexpr int kStripInsetX = 8;
constexpr int kStripInsetY = 4;
constexpr int kChipSpacing = 4;

// The strip's backing: a faint white wash in light mode, nothing in dark mode.
class StripBar : public QWidget
{
public:
    explicit StripBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("EditorTabStrip"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (KitColors::isDark(this))
            return;
        QPainter painter(this);
        painter.fillRect(rect(), KitColors::withOpacity(Qt::white, 0.12));
    }
};

// Scrolls sideways only, with no scroll bars; a plain wheel scrolls it too, since most mice
// have no sideways wheel.
class StripScrollArea : public QScrollArea
{
public:
    explicit StripScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the chip row grow to the viewport when the chips are few; when they need more, it
        // keeps its minimum size and scrolls.
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // Events with a sideways part, and those with no vertical part, keep the normal handling.
        if (delta.x() != 0 || delta.y() == 0) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar *bar = horizontalScrollBar();
        // One usual wheel notch is 120, so it moves the strip by 60 pixels, to the left when
        // turned away from the user. The bar clamps the value: from 30 the result of -30 becomes
        // 0.
        bar->setValue(bar->value() - delta.y() / 2);
        event->accept();
    }
};

// Takes a widget out of view and out of the tree now, so that nothing looking for the tab's
// content finds the old one, and deletes it once control is back in the event loop: it may be
// the sender of the signal that got us here.
void retire(QLayout *layout, QWidget *widget)
{
    // Null is allowed, so callers can pass content or strip parts that were never made.
    if (!widget)
        return;
    if (layout)
        layout->removeWidget(widget);
    widget->hide();
    // From here the widget has no parent to delete it, so the deleteLater() below is what frees
    // it.
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

EditorTabsContainer::EditorTabsContainer(WorkspaceStatePtr state, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("EditorTabsContainer"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // One slot serves both signals. A change that sets off both runs it twice, which is harmless
    // because chips and content are kept by tab id.
    connect(m_state.get(), &WorkspaceState::tabsChanged, this, &EditorTabsContainer::refresh);
    connect(m_state.get(), &WorkspaceState::selectedTabIDChanged, this,
            &EditorTabsContainer::refresh);
    // Made after the view's own connections: the new content is up when the workspace hears.
    m_followUps = new EditorTabFollowUps(m_state.get(), this);
    // Signals report only later changes, so the present state is shown once by hand.
    refresh();
}

EditorTabsContainer::~EditorTabsContainer()
{
    // Our members go before our children: nothing may reach this half-destroyed view.
    m_state->disconnect(this);
    // Deleted by hand while this object's members still exist; left to the base class, it would go
    // only after them.
    delete m_followUps;
}

// Runs a close as one step. The template takes any callable, so closing one tab and closing
// several share the same guard.
template<typename Close>
void EditorTabsContainer::closing(Close close)
{
    // A close changes the list and then the selection; what stands between the two (a stale
    // selection) is neither drawn nor followed up.
    const EditorTabFollowUps::Hold hold(*m_followUps);
    // The state's signals arrive during close() and call refresh(), which returns at once while
    // this is set.
    m_closing = true;
    close();
    // Must be cleared before the call below, or that refresh would return early too and the closed
    // tabs would stay on screen.
    m_closing = false;
    // The hold lasts to the end of the function, so the new content is up before it is let go.
    refresh();
}

void EditorTabsContainer::closeTab(const WorkspaceTab &tab)
{
    closing([&] { closeEditorTab(*m_state, tab); });
}

void EditorTabsContainer::closeTabs(const QList<QUuid> &ids)
{
    closing([&] { closeEditorTabs(*m_state, ids); });
}

// Builds a new menu on each call; the caller shows it. The container is its parent, and it deletes
// itself after it has been shown and hidden.
QMenu *EditorTabsContainer::tabMenu(const QUuid &tabID)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("EditorTabMenu"));
    // A chosen action is triggered after the menu begins to hide, so the deletion has to wait for
    // the event loop; deleting here at once would destroy the action first.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    for (const TabMenuItem &item : tabMenuItems(m_state->tabs(), tabID)) {
        if (item.dividerBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        const TabMenuCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command, tabID] {
            // The targets are worked out when the item is chosen and not when the menu is built,
            // so tabs opened or closed in the meantime are counted.
            closeTabs(tabMenuTargets(command, m_state->tabs(), tabID));
        });
    }
    return menu;
}

QList<EditorTabChip *> EditorTabsContainer::chips() const
{
    QList<EditorTabChip *> ordered;
    if (!m_chipLayout)
        return ordered;
    for (int i = 0; i < m_chipLayout->count(); ++i) {
        // The stretch at the end of the layout has no widget, and the cast of null yields null, so
        // it is passed over.
        if (auto *chip = qobject_cast<EditorTabChip *>(m_chipLayout->itemAt(i)->widget()))
            ordered.append(chip);
    }
    return ordered;
}

void EditorTabsContainer::refresh()
{
    // In the middle of a close the list and the selection may not match; closing() calls again
    // when they do.
    if (m_closing)
        return;
    if (m_state->tabs().isEmpty())
        showChat();
    else
        showTabs();
}

void EditorTabsContainer::showChat()
{
    // The chat view stays the same widget, with whatever it holds, for as long as no tab is open.
    if (m_showsChat && m_content)
        return;
    dropStrip();
    retire(m_column, m_content);
    // No tab's content is up any more, so a tab with the old id must get a new widget.
    m_contentTabID.reset();
    m_content = WorkspaceContentViews::makeWorkspaceChatView(m_state, this);
    m_column->addWidget(m_content, 1);
    m_content->show();
    m_showsChat = true;
}

// Needs at least one tab, which refresh() has checked: with an empty list there would be no
// element for at() to return.
void EditorTabsContainer::showTabs()
{
    // The chat view has to go before the strip is built, since it sits in the same column.
    if (m_showsChat) {
        retire(m_column, m_content);
        m_content = nullptr;
        m_showsChat = false;
    }
    if (!m_stripBar)
        buildStrip();
    updateChips();
    const QList<WorkspaceTab> &tabs = m_state->tabs();
    showContent(tabs.at(shownTabIndex(tabs, m_state->selectedTabID())));
}

void EditorTabsContainer::buildStrip()
{
    m_stripBar = new StripBar(this);
    auto *barLayout = new QVBoxLayout(m_stripBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_strip = new StripScrollArea(m_stripBar);
    m_chipRow = new QWidget(m_strip);
    m_chipRow->setObjectName(QStringLiteral("EditorTabChipRow"));
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(kStripInsetX, kStripInsetY, kStripInsetX, kStripInsetY);
    m_chipLayout->setSpacing(kChipSpacing);
    // Stays behind the chips, which are inserted in front of it, and so keeps them packed to the
    // left.
    m_chipLayout->addStretch(1);
    m_strip->setWidget(m_chipRow);
    barLayout->addWidget(m_strip);
    m_divider = new KitDivider(this);
    // Fixed places 0 and 1 keep the strip and its divider on top; content is appended to the
    // column and lands below them.
    m_column->insertWidget(0, m_stripBar);
    m_column->insertWidget(1, m_divider);
    m_stripBar->show();
    m_divider->show();
}

void EditorTabsContainer::dropStrip()
{
    // The scroll area, the row and the chips are children of the bar and go with it, so their
    // pointers are only cleared.
    retire(m_column, m_stripBar);
    retire(m_column, m_divider);
    m_stripBar = nullptr;
    m_strip = nullptr;
    m_chipRow = nullptr;
    m_chipLayout = nullptr;
    m_divider = nullptr;
    m_chips.clear();
}

// Brings the chips in line with the tab list: makes the new ones, moves and refreshes the known
// ones, then drops those whose tab is gone.
void EditorTabsContainer::updateChips()
{
    const QList<WorkspaceTab> &tabs = m_state->tabs();
    const std::optional<QUuid> &selected = m_state->selectedTabID();
    QSet<QUuid> open;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const WorkspaceTab &tab = tabs.at(i);
        open.insert(tab.id);
        EditorTabChip *chip = m_chips.value(tab.id);
        if (!chip) {
            chip = new EditorTabChip(tab.id, m_chipRow);
            m_chips.insert(tab.id, chip);
            // The handlers hold a copy of the id and not the tab, as the list the tab lives in
            // changes during the chip's life.
            const QUuid id = tab.id;
            connect(chip, &EditorTabChip::selectRequested, this,
                    [this, id] { m_state->setSelectedTabID(id); });
            connect(chip, &EditorTabChip::closeRequested, this, [this, id] {
                for (const WorkspaceTab &candidate : m_state->tabs()) {
                    // Returning right after the close matters, because the close changes the very
                    // list this loop walks. An id no longer in the list does nothing.
                    if (candidate.id == id)
                        return closeTab(candidate);
                }
            });
            connect(chip, &EditorTabChip::menuRequested, this,
                    [this, id](const QPoint &at) { tabMenu(id)->popup(at); });
        }
        // Always the list's order: chips are placed anew on every change.
        m_chipLayout->removeWidget(chip);
        // Places 0 to i - 1 are already right, so leftovers are pushed to the end. With chips A,
        // B, C and the list C, A, the first step gives C, A, B, the second keeps it, and B is
        // dropped below.
        m_chipLayout->insertWidget(int(i), chip);
        chip->setContent(tab, isTabChipSelected(tabs, i, selected), tabNumberHint(i, tabs.size()));
        chip->show();
    }
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        retire(m_chipLayout, it.value());
        // erase() returns the next entry; stepping on from the erased one would be invalid.
        it = m_chips.erase(it);
    }
    // Measured after chips have come and gone. The area does not scroll up or down, so it must be
    // as tall as the row.
    m_strip->setFixedHeight(m_chipRow->sizeHint().height());
}

void EditorTabsContainer::showContent(const WorkspaceTab &tab)
{
    // Only the id counts: a new title or place in the list keeps the widget and its state, and so
    // would a change of kind under the same id.
    if (m_content && m_contentTabID == tab.id)
        return;
    retire(m_column, m_content);
    m_content = makeContent(tab);
    m_contentTabID = tab.id;
    m_column->addWidget(m_content, 1);
    m_content->show();
}

QWidget *EditorTabsContainer::makeContent(const WorkspaceTab &tab)
{
    const WorkspaceTab::Kind &kind = tab.kind;
    // Each maker gets this container as parent; showContent() then places the result in the
    // column. SQL tabs leave the switch for the return at the end, which also covers a value
    // outside the cases.
    switch (kind.kindCase()) {
    case WorkspaceTab::Kind::Case::tableData:
        return WorkspaceContentViews::makeTableDataTab(m_state, tab, kind.schema(), kind.table(),
                                                       kind.filter().clauses, this);
    case WorkspaceTab::Kind::Case::tableStructure: {
        auto *placeholder = new KitEmptyState(QStringLiteral("list.bullet.indent"), this);
        placeholder->setObjectName(QStringLiteral("StructurePlaceholder"));
        placeholder->setTexts(kind.schema() + QLatin1Char('.') + kind.table()
                                  + QStringLiteral(" \u2014 Structure"),
                              QStringLiteral("Structure view (Phase C/2)."));
        return placeholder;
    }
    case WorkspaceTab::Kind::Case::board:
        return WorkspaceContentViews::makeBoardCanvasView(m_state, tab.id, kind.boardID(), this);
    case WorkspaceTab::Kind::Case::sql:
        break;
    }
    return WorkspaceContentViews::makeSQLTab(m_state, tab, this);
}

void EditorTabsContainer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vantorel
