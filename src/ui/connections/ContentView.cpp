/*
 * Lays out the home screen and keeps it in step with ConnectionsHome. User actions go to the home,
 * its signals come back to the refresh and sync methods, and those compare what is shown with what
 * the home now says. One stack switches between the welcome page and the listing, and the listing
 * has a second one for the sections and the no-match notice. The connecting overlay, failure view,
 * selection bar and toast lie outside the layout; placeLayers gives them their geometry and
 * stacking. The cards reach the home through a shared bundle of callbacks, which is passed along
 * whenever the items are refreshed.
 */
#include "ContentView.h"

#include "ConnectingOverlay.h"
#include "ConnectionFailedView.h"
#include "ConnectionGridView.h"
#include "ConnectionSection.h"
#include "ContentViewSections.h"
#include "ContentViewSheets.h"
#include "SelectionBar.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "ui/app/RootView.h"
#include "ui/kit/KitClipboard.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/StyledButton.h"
#include "ui/onboarding/ConnectionPreview.h"
#include "ui/tables/SegmentedPicker.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

const QString kNoMatchPrefix = QStringLiteral("No connections match “");
const QString kNoMatchSuffix = QStringLiteral("”");

// The rounded, translucent well the filter field sits in.
class FilterWell : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        // Half a pixel in on each side puts the one pixel border on pixel centres, where it is
        // drawn sharp.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // In the dark a black shape goes underneath, half a pixel larger all round, which is the
        // full widget again; its radius grows from 11 to 11.5 so that the curves stay parallel.
        if (dark)
            KitPainting::roundedRect(painter, box.adjusted(-0.5, -0.5, 0.5, 0.5), 11.5,
                                     KitColors::withOpacity(Qt::black, 0.32));
        KitPainting::roundedRect(painter, box, 11,
                                 dark ? KitColors::withOpacity(Qt::white, 0.07)
                                      : KitColors::withOpacity(Qt::black, 0.045),
                                 dark ? KitColors::withOpacity(Qt::white, 0.10)
                                      : KitColors::withOpacity(Qt::black, 0.07),
                                 1);
    }
};

// The welcome screen: the blank preview card at the trailing edge beside a column of title,
// line and the first button.
class EmptyState : public QWidget
{
public:
    // Both widgets are made without a parent and belong to this one from here on.
    EmptyState(QWidget *front, QWidget *preview, QWidget *parent)
        : QWidget(parent), m_front(front), m_preview(preview)
    {
        m_preview->setParent(this);
        m_front->setParent(this);
        m_front->raise();
    }

protected:
    // At 1000 by 700 the band starts at 160, the column is 440 wide and the preview may use x 504
    // to 999. At a width of 300 the column shrinks to 248 and the preview's space would start at
    // 312, past the last pixel; an empty frame hides the preview.
    void resizeEvent(QResizeEvent *) override
    {
        constexpr int kStackHeight = 380;
        const int top = (height() - kStackHeight) / 2;
        const int frontWidth = std::min(440, std::max(0, width() - 52));
        // Whole, beside the column and against the trailing edge, never cut by it.
        const QRect frame = KitPainting::fittedFrame(
            QRect(QPoint(52 + frontWidth + 12, 0), QPoint(width() - 1, height() - 1)),
            ConnectionPreview::kNaturalSize);
        m_preview->setVisible(!frame.isEmpty());
        m_preview->setGeometry(frame);
        // The wrapped labels make the height depend on the width. heightForWidth is not positive
        // for a widget without such a dependence, and the size hint serves then.
        const int frontHeight = m_front->heightForWidth(frontWidth) > 0
            ? m_front->heightForWidth(frontWidth)
            : m_front->sizeHint().height();
        // Centred in the band: a column 200 high in a view 700 high lands at 160 + 90 = 250.
        m_front->setGeometry(52, top + (kStackHeight - frontHeight) / 2, frontWidth, frontHeight);
    }

private:
    QWidget *m_front;
    QWidget *m_preview;
};

// The scrolling column of sections; it draws their drop markers, which reach into the gaps
// between them.
class SectionsColumn : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // A parent paints beneath its children, so the markers show in the gaps and wherever a child
    // is see-through. Nothing here notices a changed marker: whoever changes one has to call
    // update() on the column.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::accent(KitColors::isDark(this)));
        const QList<ConnectionSection *> sections
            = findChildren<ConnectionSection *>(Qt::FindDirectChildrenOnly);
        for (const ConnectionSection *section : sections) {
            const ConnectionSection::Marker marker = section->marker();
            if (marker == ConnectionSection::Marker::none || !section->isVisible())
                continue;
            // From the section's coordinates to the column's: a group marker at y = -14 of a
            // section at y = 200 is drawn at 186.
            const QRectF rect = section->markerRect(marker).translated(section->pos());
            painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        }
        // A card's marker reaching out of its grid into the padding; the grid draws the rest.
        for (const ConnectionGridView *grid : findChildren<ConnectionGridView *>()) {
            const std::optional<QRectF> marker = grid->dropMarkerRect();
            if (!marker || !grid->isVisible())
                continue;
            // The marker is mapped from the viewport, not from the grid widget, whose origin can
            // differ by a frame or margins.
            const QPointF origin = grid->viewport()->mapTo(this, QPoint(0, 0));
            const QRectF rect = marker->translated(origin);
            painter.drawRoundedRect(rect, 1.5, 1.5);
        }
    }
};

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text matters for the no-match notice, which repeats what the user typed; markup in it
    // must show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    label->setPalette(palette);
    return label;
}

QToolButton *toolbarButton(const QString &title, const QString &symbol, const QString &tip,
                           QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setIcon(KitSymbols::icon(symbol));
    button->setToolTip(tip);
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

// The order counts. The widgets exist before the signals are connected, so no sync method meets a
// null member, and the action bundle exists before the first refresh() hands it to the cards.
ContentView::ContentView(ModelContext &context, WorkspaceHub &hub, UserDefaults &defaults,
                         ConnectionLauncherPtr launcher, QWidget *parent)
    : QWidget(parent),
      m_home(new ConnectionsHome(context, hub, defaults, std::move(launcher), this))
{
    setObjectName(QStringLiteral("ContentView"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar());
    m_pages = new QStackedWidget(this);
    m_empty = buildEmptyState();
    m_listing = buildListing();
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_listing);
    layout->addWidget(m_pages, 1);

    // The toast and the selection bar are children outside the layout, so they float above the
    // pages and get their place from placeLayers.
    m_toast = new QLabel(this);
    m_toast->setObjectName(QStringLiteral("CopyToast"));
    m_toast->setTextFormat(Qt::PlainText);
    m_toast->setContentsMargins(14, 8, 14, 8);
    m_toast->setStyleSheet(QStringLiteral("QLabel#CopyToast { background: palette(window); "
                                          "border-radius: 14px; }"));
    m_toast->hide();
    m_selectionBar = new SelectionBar(*m_home, this);
    m_selectionBar->hide();
    m_sheets = new ContentViewSheets(*m_home, this);

    auto *newConnection = new QAction(QStringLiteral("New Connection"), this);
    newConnection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // Fires while the focus is in this view or one of its children, and stays out of the way
    // elsewhere in the window.
    newConnection->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(newConnection, &QAction::triggered, this,
            [this] { m_home->setShowingNewConnection(true); });
    addAction(newConnection);
    buildCommands();

    // Changes that can switch the page, the notice or the view mode go through refresh(); those
    // that touch just the cards and sections go to the lighter refreshItems().
    connect(m_home, &ConnectionsHome::connectionsChanged, this, &ContentView::refresh);
    connect(m_home, &ConnectionsHome::searchTextChanged, this, &ContentView::refresh);
    connect(m_home, &ConnectionsHome::viewModeChanged, this, &ContentView::refresh);
    connect(m_home, &ConnectionsHome::sectionsChanged, this, &ContentView::refreshItems);
    // Selection touches more than the cards: the bar and the toast share one strip, so the toast
    // may have to give way or return, and two of the commands need a selection.
    connect(m_home, &ConnectionsHome::selectionChanged, this, [this] {
        refreshItems();
        syncSelectionBar();
        syncToast();
        syncCommands(QApplication::focusWidget());
    });
    // syncCommands comes after syncOverlay because it reads m_overlay, which that call sets or
    // clears. The failure handler below keeps the same order.
    connect(m_home, &ConnectionsHome::connectingChanged, this, [this] {
        refreshItems();
        syncOverlay();
        syncCommands(QApplication::focusWidget());
    });
    connect(m_home, &ConnectionsHome::failureChanged, this, [this] {
        syncFailure();
        syncCommands(QApplication::focusWidget());
    });
    // Focus moves decide whether the list or the filter field gets the keys. The new widget is
    // passed on as the signal reports it, and it is null when the application loses focus.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { syncCommands(now); });
    connect(m_home, &ConnectionsHome::sheetsChanged, m_sheets, &ContentViewSheets::sync);
    connect(m_home, &ConnectionsHome::copyConfirmationChanged, this, &ContentView::syncToast);
    connect(m_home, &ConnectionsHome::urlCopied, this, &KitClipboard::putText);
    m_actions = std::make_shared<const Actions>(withHomeActions({}));
    refresh();
    syncCommands(QApplication::focusWidget());
}

ContentView::~ContentView()
{
    // The widgets going clear their focus, which the commands would hear of.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Registers a factory that runs later with the root at hand. Without a container there is no model
// context to build on, so it returns null. The new view has no parent, so whoever calls the
// factory has to take it over.
void ContentView::installAsHome()
{
    RootView::setHomeFactory([](RootView &root) -> QWidget * {
        if (!root.container())
            return nullptr;
        return new ContentView(root.container()->mainContext(), root.hub(), root.defaults());
    });
}

ConnectingOverlay *ContentView::connectingOverlay() const
{
    return m_overlay;
}

ConnectionFailedView *ContentView::failureView() const
{
    return m_failure;
}

NewConnectionSheet *ContentView::newConnectionSheet() const
{
    return m_sheets->newConnectionSheet();
}

NewConnectionSheet *ContentView::editSheet() const
{
    return m_sheets->editSheet();
}

GroupEditSheet *ContentView::groupSheet() const
{
    return m_sheets->groupSheet();
}

QMessageBox *ContentView::groupDeleteDialog() const
{
    return m_sheets->groupDeleteDialog();
}

QMessageBox *ContentView::bulkDeleteDialog() const
{
    return m_sheets->bulkDeleteDialog();
}

const QList<ConnectionSection *> &ContentView::sections() const
{
    return m_sections->order();
}

ConnectionSection *ContentView::section(const QString &key) const
{
    return m_sections->section(key);
}

// The bundle is const and shared, so a change makes a new one instead of altering the one in use;
// whoever still holds the old bundle keeps it alive. refreshItems then hands out the new one.
void ContentView::setActions(Actions actions)
{
    m_actions = std::make_shared<const Actions>(withHomeActions(std::move(actions)));
    refreshItems();
}

// Fills the empty callbacks and leaves the given ones, so a caller can replace open alone and keep
// the home's behaviour for the others. The lambdas hold the home by plain pointer, and it is a
// child of this view: none of them may run after the view is destroyed.
ContentView::Actions ContentView::withHomeActions(Actions actions) const
{
    ConnectionsHome *home = m_home;
    if (!actions.open)
        actions.open = [home](Connection &c) {
            home->open(c);
        };
    if (!actions.edit)
        actions.edit = [home](Connection &c) {
            home->setEditingConnection(&c);
        };
    if (!actions.newGroup)
        actions.newGroup = [home](Connection &c) {
            home->setGroupSheet(GroupEditMode::create(&c));
        };
    // The connection itself is not needed. The kind is what makes ConnectionSection::marker()
    // choose the line along the bottom instead of the one in the gap above.
    if (!actions.dragStart)
        actions.dragStart = [home](Connection &) {
            home->setDragKind(ConnectionsHome::DragKind::connection);
        };
    if (!actions.sessionConnected)
        actions.sessionConnected = [home](Connection &c) {
            return home->isConnected(c);
        };
    if (!actions.disconnect)
        actions.disconnect = [home](Connection &c) {
            home->disconnect(c);
        };
    if (!actions.duplicate)
        actions.duplicate = [home](Connection &c) {
            home->duplicate(c);
        };
    if (!actions.copyURL)
        actions.copyURL = [home](Connection &c) {
            home->copyURL(c);
        };
    if (!actions.remove)
        actions.remove = [home](Connection &c) {
            home->deleteConnection(c);
        };
    if (!actions.shiftSelect)
        actions.shiftSelect = [home](Connection &c) {
            home->extendSelection(c);
        };
    // By default this does the same as toggleSelect below; they are two callbacks, so either can
    // be replaced without the other.
    if (!actions.cmdSelect)
        actions.cmdSelect = [home](Connection &c) {
            home->toggleSelection(c);
        };
    if (!actions.toggleSelect)
        actions.toggleSelect = [home](Connection &c) {
            home->toggleSelection(c);
        };
    if (!actions.move)
        actions.move = [home](Connection &c, ConnectionGroup *group) {
            home->moveConnection(c.id(), group, nullptr);
        };
    if (!actions.dropBefore)
        actions.dropBefore = [home](Connection &c, const QUuid &dropped) {
            home->dropBefore(c, dropped);
        };
    return actions;
}

QWidget *ContentView::buildToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("HomeToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 4);
    row->setSpacing(8);
    // The stretch comes first and takes the spare width, which pushes the picker and the two
    // buttons to the trailing edge.
    row->addStretch(1);
    // Named as well: the desktop's icon theme may lack the two symbols.
    m_picker = new SegmentedPicker({QStringLiteral("Cards"), QStringLiteral("List")}, bar);
    m_picker->setAccessibleName(QStringLiteral("View"));
    m_picker->setToolTip(QStringLiteral("Switch between cards and list"));
    m_picker->button(0)->setIcon(KitSymbols::icon(QStringLiteral("square.grid.2x2")));
    m_picker->button(0)->setAccessibleName(QStringLiteral("cards"));
    m_picker->button(1)->setIcon(KitSymbols::icon(QStringLiteral("list.bullet")));
    m_picker->button(1)->setAccessibleName(QStringLiteral("list"));
    // Index 0 is cards and 1 is list. The labels above, this handler and setCurrentIndex in
    // refresh() have to agree on that.
    connect(m_picker, &SegmentedPicker::picked, this, [this](int index) {
        m_home->setViewMode(index == 1 ? ConnectionsViewMode::list : ConnectionsViewMode::cards);
    });
    m_newGroup = toolbarButton(QStringLiteral("New Group"), QStringLiteral("folder.badge.plus"),
                               QStringLiteral("New Group"), bar);
    connect(m_newGroup, &QToolButton::clicked, this,
            [this] { m_home->setGroupSheet(GroupEditMode::create()); });
    m_newConnection = toolbarButton(QStringLiteral("New Connection"), QStringLiteral("plus"),
                                    QStringLiteral("New Connection (Ctrl+N)"), bar);
    connect(m_newConnection, &QToolButton::clicked, this,
            [this] { m_home->setShowingNewConnection(true); });
    row->addWidget(m_picker);
    row->addWidget(m_newGroup);
    row->addWidget(m_newConnection);
    return bar;
}

QWidget *ContentView::buildEmptyState()
{
    const bool dark = KitColors::isDark(this);
    // Sample values for the picture on the welcome page, with the usual Postgres port; no
    // connection is stored for them.
    ConnectionPreview::Values blank;
    blank.host = QStringLiteral("localhost");
    blank.port = 5432;
    blank.themeID = QStringLiteral("default");
    blank.engine = DatabaseEngine::postgres;
    auto *preview = new ConnectionPreview(blank, KitColors::primary(dark));
    preview->setObjectName(QStringLiteral("EmptyStatePreview"));

    auto *front = new QWidget;
    front->setObjectName(QStringLiteral("EmptyStateFront"));
    auto *column = new QVBoxLayout(front);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    auto *title = new QLabel(QStringLiteral("Welcome to Vantorel"), front);
    title->setObjectName(QStringLiteral("EmptyStateTitle"));
    title->setFont(KitFonts::system(28, QFont::Light));
    title->setWordWrap(true);
    auto *line = secondaryLabel(
        QStringLiteral("Connect to a Postgres database to start querying with AI."),
        KitFonts::system(KitFonts::kTitle3), front);
    line->setWordWrap(true);
    m_connectFirst = new StyledButton(StyledButton::Look::Primary, front);
    StyledButton::Item text;
    text.text = QStringLiteral("Connect your first database");
    StyledButton::Item glyph;
    glyph.kind = StyledButton::Item::Kind::Symbol;
    // For a symbol item the text is the name of the symbol, not words to show. It stands for the
    // Return key, which keyPressEvent takes on this page.
    glyph.text = QStringLiteral("return");
    glyph.points = 12;
    glyph.opacity = 0.55;
    m_connectFirst->setItems({text, glyph}, 10);
    m_connectFirst->setAccessibleName(QStringLiteral("Connect your first database"));
    connect(m_connectFirst, &QAbstractButton::clicked, this,
            [this] { m_home->setShowingNewConnection(true); });
    column->addWidget(title);
    column->addWidget(line);
    column->addSpacing(8);
    column->addWidget(m_connectFirst, 0, Qt::AlignLeft);
    auto *empty = new EmptyState(front, preview, this);
    empty->setObjectName(QStringLiteral("EmptyState"));
    return empty;
}

// Stacks the filter well above the results. The column and its layout must exist before
// m_sections, which is given both, and m_grid goes into the same layout ahead of the closing
// stretch.
QWidget *ContentView::buildListing()
{
    auto *listing = new QWidget(this);
    listing->setObjectName(QStringLiteral("Listing"));
    auto *column = new QVBoxLayout(listing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 6);
    auto *well = new FilterWell(listing);
    well->setObjectName(QStringLiteral("FilterField"));
    well->setMaximumWidth(460);
    auto *field = new QHBoxLayout(well);
    field->setContentsMargins(12, 9, 12, 9);
    field->setSpacing(8);
    const bool dark = KitColors::isDark(this);
    auto *glass = new QLabel(well);
    glass->setPixmap(KitSymbols::tinted(QStringLiteral("magnifyingglass"), 13,
                                        KitColors::secondary(dark), devicePixelRatioF()));
    m_filter = new QLineEdit(well);
    m_filter->setObjectName(QStringLiteral("FilterEdit"));
    m_filter->setPlaceholderText(QStringLiteral("Filter by name or host"));
    m_filter->setFrame(false);
    m_filter->setFont(KitFonts::system(12));
    m_filter->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_clearFilter = new QToolButton(well);
    m_clearFilter->setObjectName(QStringLiteral("ClearFilter"));
    m_clearFilter->setIcon(KitSymbols::icon(QStringLiteral("xmark.circle.fill")));
    m_clearFilter->setAutoRaise(true);
    m_clearFilter->setAccessibleName(QStringLiteral("Clear filter"));
    m_clearFilter->setCursor(Qt::ArrowCursor);
    field->addWidget(glass);
    field->addWidget(m_filter, 1);
    field->addWidget(m_clearFilter);
    // textEdited reports the user's typing and not setText, so the text that refresh() writes into
    // the field does not come back to the home as a new search.
    connect(m_filter, &QLineEdit::textEdited, m_home, &ConnectionsHome::setSearchText);
    // Clears the home's text and leaves the field alone; refresh() then empties the field and
    // hides this button.
    connect(m_clearFilter, &QToolButton::clicked, this, [this] { m_home->setSearchText({}); });
    header->addWidget(well, 1);
    header->addStretch(0);
    column->addLayout(header);

    m_results = new QStackedWidget(listing);
    m_scroll = new QScrollArea(m_results);
    m_scroll->setObjectName(QStringLiteral("SectionsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, which is why the horizontal scroll bar can stay off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new SectionsColumn(m_scroll);
    m_column->setObjectName(QStringLiteral("Sections"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(24, 24, 24, 24);
    m_columnLayout->setSpacing(24);
    m_sections = new ContentViewSections(*m_home, m_column, m_columnLayout, this, this);
    m_dragScroll = new QTimer(this);
    m_dragScroll->setInterval(kDragScrollTickMs);
    // A timer, so the list keeps moving while the pointer rests near an edge. dragScrollAt sets
    // the step and its sign, and QScrollBar clamps the value at both ends.
    connect(m_dragScroll, &QTimer::timeout, this, [this] {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->value() + m_dragScrollStep);
    });
    // This grid shows the connections when there are no headed sections; refreshItemsFor hides it
    // otherwise.
    m_grid = new ConnectionGridView(m_column);
    m_grid->setEmbedded(true);
    watchDrags(m_grid->viewport());
    connect(m_grid, &ConnectionGridView::draggingChanged, m_sections,
            &ContentViewSections::trackDrag);
    // The column draws the part of a card's marker that reaches out of the grid, so it has to
    // repaint with the grid. The overload picks update() without arguments.
    connect(m_grid, &ConnectionGridView::dropMarkerChanged, m_column,
            qOverload<>(&QWidget::update));
    m_columnLayout->addWidget(m_grid);
    // Takes the height left over, so a short list stays at the top instead of spreading out.
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(m_column);
    m_noMatch = new QWidget(m_results);
    m_noMatch->setObjectName(QStringLiteral("NoMatchNotice"));
    auto *notice = new QVBoxLayout(m_noMatch);
    // A top margin of 84, which puts the notice 60 lower than the first section would start.
    notice->setContentsMargins(24, 24 + 60, 24, 24);
    notice->setSpacing(8);
    auto *symbol = new QLabel(m_noMatch);
    symbol->setPixmap(KitSymbols::tinted(QStringLiteral("magnifyingglass"), 26,
                                         KitColors::secondary(dark), devicePixelRatioF()));
    m_noMatchText = secondaryLabel(QString(), KitFonts::system(KitFonts::kBody), m_noMatch);
    m_noMatchText->setWordWrap(true);
    m_noMatchText->setAlignment(Qt::AlignHCenter);
    notice->addWidget(symbol, 0, Qt::AlignHCenter);
    notice->addWidget(m_noMatchText);
    notice->addStretch(1);
    m_results->addWidget(m_scroll);
    m_results->addWidget(m_noMatch);
    column->addWidget(m_results, 1);
    return listing;
}

// Makes the actions behind the list's shortcuts and keeps them as members, because syncCommands
// switches them on and off. Adding each to the view is what makes its shortcut live.
void ContentView::buildCommands()
{
    const auto command
        = [this](const QString &title, const QList<QKeySequence> &keys, std::function<void()> run) {
              auto *action = new QAction(title, this);
              action->setShortcuts(keys);
              action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
              connect(action, &QAction::triggered, this, std::move(run));
              addAction(action);
              return action;
          };
    m_selectAll = command(QStringLiteral("Select All"), {QKeySequence(Qt::CTRL | Qt::Key_A)},
                          [this] { m_home->selectAll(); });
    m_deleteSelected = command(
        QStringLiteral("Delete Selected"),
        {QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        [this] {
            // A second guard beside the disabled action: with nothing selected, no bulk delete is
            // asked for.
            if (!m_home->selection().isEmpty())
                m_home->requestBulkDelete();
        });
    m_clearSelection = command(QStringLiteral("Clear Selection"), {QKeySequence(Qt::Key_Escape)},
                               [this] { m_home->clearSelection(); });
}

// The focused widget is a parameter because focusChanged hands over the new one; other callers
// pass the current one. Select All needs just the list, while the other two also need a selection,
// so Escape with nothing selected stays free for others.
void ContentView::syncCommands(const QWidget *focused)
{
    // Disabled, a command leaves its keys to the focused widget: in the filter field they
    // select and delete text.
    const bool onList = focused != m_filter && !m_overlay && !m_failure;
    const bool selected = !m_home->selection().isEmpty();
    m_selectAll->setEnabled(onList);
    m_deleteSelected->setEnabled(onList && selected);
    m_clearSelection->setEnabled(onList && selected);
}

// Reads the home's content once and uses that value for the page, the notice and the items, so the
// three agree within a pass. The filter text is written only when it differs, since setText puts
// the cursor at the end and would disturb typing in the middle.
void ContentView::refresh()
{
    const ConnectionsHome::Content content = m_home->content();
    const bool empty = content == ConnectionsHome::Content::empty;
    m_picker->setVisible(!empty);
    m_picker->setCurrentIndex(m_home->viewMode() == ConnectionsViewMode::list ? 1 : 0);
    m_pages->setCurrentWidget(empty ? m_empty : m_listing);
    // The field shows the text as typed, kept while the list is away.
    if (m_filter->text() != m_home->searchText())
        m_filter->setText(m_home->searchText());
    m_clearFilter->setVisible(!m_home->searchText().isEmpty());
    const bool noMatch = content == ConnectionsHome::Content::noMatch;
    m_noMatchText->setText(kNoMatchPrefix + m_home->searchText() + kNoMatchSuffix);
    m_results->setCurrentWidget(noMatch ? m_noMatch : static_cast<QWidget *>(m_scroll));
    refreshItemsFor(int(content));
    // refresh() also follows changes to the connections, so the overlay is checked against the
    // home here as well.
    syncOverlay();
}

void ContentView::refreshItems()
{
    refreshItemsFor(int(m_home->content()));
}

// Either m_grid or the headed sections get the connections, and the other side gets an empty list
// so that it drops its old cards. When the content is not a listing, the section list is empty,
// headless comes out true, and both sides are emptied. The second isEmpty() test is what keeps
// first() from being called on an empty list.
void ContentView::refreshItemsFor(int content)
{
    const QList<ConnectionOrdering::Section> sections
        = content == int(ConnectionsHome::Content::listing) ? m_home->sections()
                                                            : QList<ConnectionOrdering::Section>();
    const ConnectionsViewMode layout = m_home->viewMode();
    // Without groups the connections stand alone, with no header around them.
    const bool headless = sections.isEmpty() || !sections.first().headed;
    m_grid->setItems(headless && !sections.isEmpty()
                         ? connectionCardItems(*m_home, m_actions, sections.first().connections)
                         : QList<ConnectionCardItem>(),
                     layout);
    m_grid->setVisible(headless);
    m_sections->sync(headless ? QList<ConnectionOrdering::Section>() : sections, m_actions);
    m_column->update();
}

// Compares by id, with the null id for no connection, so repeated calls during one attempt keep
// the overlay and do not restart its fade. When the attempt moves from one connection to another,
// the old overlay fades out while a new one fades in.
void ContentView::syncOverlay()
{
    Connection *connection = m_home->connectingConnection();
    const QUuid shownFor = connection ? connection->id() : QUuid();
    if (m_overlay && m_overlayFor == shownFor)
        return;
    if (m_overlay) {
        // The fading overlay deletes itself later. The pointer is cleared at once, so placeLayers,
        // the commands and the key handling stop counting it.
        fadeOut(m_overlay, kFadeMs);
        m_overlay = nullptr;
    }
    m_overlayFor = shownFor;
    if (!connection)
        return;
    // The callback outlives this call, so it holds a QPointer. It also checks the launcher's
    // current id, so that a late cancel does not stop the attempt of another connection.
    QPointer<Connection> guarded(connection);
    m_overlay = new ConnectingOverlay(
        *connection,
        [this, guarded] {
            if (!isGone(guarded) && m_home->launcher().connectingID() == guarded->id())
                m_home->launcher().cancel(*guarded);
        },
        this);
    // Placed before it is shown, so the first frame already covers the view. placeLayers reads
    // m_overlay, which therefore has to be set by now.
    placeLayers();
    fadeIn(m_overlay, kFadeMs);
    // Moves the focus off the cards and the filter, so keys go to the overlay and not to what it
    // covers.
    m_overlay->setFocus();
}

void ContentView::syncFailure()
{
    const std::optional<ConnectionLauncher::Failure> &failure = m_home->launcher().failure();
    // A failure whose connection is gone counts as none, which also makes the dereference of
    // failure->connection below valid.
    const QUuid id = failure && failure->connection ? failure->id : QUuid();
    if (m_failure && m_failureID == id)
        return;
    if (m_failure) {
        fadeOut(m_failure, kFadeMs);
        m_failure = nullptr;
    }
    m_failureID = id;
    if (id.isNull())
        return;
    // The three callbacks just tell the home. This view goes away when a later sync finds another
    // id or none.
    m_failure = new ConnectionFailedView(
        *failure->connection, failure->message, [this] { m_home->retry(); },
        [this] { m_home->editFailed(); }, [this] { m_home->dismissFailure(); }, this);
    placeLayers();
    fadeIn(m_failure, kFadeMs);
    m_failure->setFocus();
}

void ContentView::syncSelectionBar()
{
    const bool shown = !m_home->selection().isEmpty();
    if (shown) {
        // Refreshed before it is placed, because placeLayers takes the bar's geometry from its
        // size hint, which the new content can change.
        m_selectionBar->refresh();
        placeLayers();
        // The fade belongs to the first appearance; a selection that grows from two to three
        // updates the bar without blinking.
        if (!m_selectionBar->isVisible()) {
            m_selectionBar->raise();
            fadeIn(m_selectionBar, kStripFadeMs);
        }
    } else if (m_selectionBar->isVisible()) {
        m_selectionBar->hide();
    }
}

// Runs on selection changes too: a confirmation hidden by the selection bar shows again if the
// home still holds it once the selection is cleared.
void ContentView::syncToast()
{
    const std::optional<QString> &text = m_home->copyConfirmation();
    // The selection bar takes the strip while something is selected.
    const bool shown = text && m_home->selection().isEmpty();
    if (shown) {
        // Text first, then size and place, since the centred position depends on the width of the
        // text.
        m_toast->setText(*text);
        m_toast->adjustSize();
        placeLayers();
        if (!m_toast->isVisible())
            fadeIn(m_toast, kStripFadeMs);
    } else if (m_toast->isVisible()) {
        m_toast->hide();
    }
}

// For widgets in the list that receive drags themselves; their drag events would otherwise pass
// unseen and the list would not scroll under them.
void ContentView::watchDrags(QWidget *widget)
{
    widget->installEventFilter(this);
}

// Looks on without consuming: the watched widget still handles the drag after the scrolling is
// set.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as QDragEnterEvent derives from QDragMoveEvent. The position
        // is in the watched widget's coordinates and goes through global ones to reach the
        // viewport's.
        const auto *move = static_cast<QDragMoveEvent *>(event);
        dragScrollAt(static_cast<QWidget *>(watched)->mapToGlobal(move->position().toPoint()));
        break;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        // Passing from one watched widget to the next also stops the timer; the enter or move on
        // the next one starts it again if the pointer is still near an edge.
        m_dragScroll->stop();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Measures against the visible viewport, not the long column inside it. Within kDragScrollEdge of
// the top the step is negative, near the bottom positive, and in between zero, which stops the
// timer. In a viewport too low for two separate edges, the top is tested first and wins.
void ContentView::dragScrollAt(const QPoint &global)
{
    const QWidget *viewport = m_scroll->viewport();
    const int y = viewport->mapFromGlobal(global).y();
    m_dragScrollStep = 0;
    if (y < kDragScrollEdge)
        m_dragScrollStep = -kDragScrollStep;
    else if (y > viewport->height() - kDragScrollEdge)
        m_dragScrollStep = kDragScrollStep;
    // A running timer is left alone: starting it again on every move would put off the next tick
    // and hold up the scrolling while the pointer moves.
    if (m_dragScrollStep == 0)
        m_dragScroll->stop();
    else if (!m_dragScroll->isActive())
        m_dragScroll->start();
}

// Sets place and stacking together. Each layer is raised in turn, so the one handled last ends on
// top; changing the order of the blocks changes what covers what.
void ContentView::placeLayers()
{
    // Bound order: failure over the overlay, the bottom strip above both.
    if (m_overlay) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
    if (m_failure) {
        m_failure->setGeometry(rect());
        m_failure->raise();
    }
    // The home is asked as well as the widget because syncSelectionBar places the bar while it is
    // still hidden. The toast's condition below works the same way.
    if (m_selectionBar->isVisible() || !m_home->selection().isEmpty()) {
        m_selectionBar->adjustSize();
        const QSize size = m_selectionBar->sizeHint();
        // The bar's shadow room reaches into the space below it.
        m_selectionBar->setGeometry((width() - size.width()) / 2,
                                    height() - 24 - size.height() + SelectionBar::kShadowMargin,
                                    size.width(), size.height());
        m_selectionBar->raise();
    }
    if (m_toast->isVisible() || m_home->copyConfirmation()) {
        const QSize size = m_toast->sizeHint();
        // Centred and 24 above the bottom: a toast 200 by 36 in a view 1000 by 700 goes to (400,
        // 640).
        m_toast->setGeometry((width() - size.width()) / 2, height() - 24 - size.height(),
                             size.width(), size.height());
        m_toast->raise();
    }
}

// The effect starts at zero before show(), so the widget does not flash at full strength. The
// widget owns the effect and the animation, and both go with it if it is destroyed during the
// fade.
void ContentView::fadeIn(QWidget *widget, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    widget->show();
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Drawn without the effect once it is fully shown.
    connect(fade, &QPropertyAnimation::finished, widget,
            [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// For widgets that are finished with: it stays as a mere picture, disabled and letting the mouse
// through to what lies below, and then deletes itself. The caller must drop its pointer right
// after the call.
void ContentView::fadeOut(QWidget *widget, int ms)
{
    widget->setEnabled(false);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1);
    widget->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(ms);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // deleteLater rather than delete, because the signal comes from the animation, which is a
    // child of the widget being deleted.
    connect(fade, &QPropertyAnimation::finished, widget, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Return on the welcome page does what its button does. The Enter key of the number pad carries
// KeypadModifier, hence the second accepted value; with Ctrl, Shift or the like held, the key goes
// to the base class.
void ContentView::keyPressEvent(QKeyEvent *event)
{
    const bool plain
        = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain
        && m_home->content() == ConnectionsHome::Content::empty && !m_overlay && !m_failure) {
        m_home->setShowingNewConnection(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The floating layers are in no layout, so a new size has to be applied to them here.
    placeLayers();
}

// Takes the focus so that the shortcuts and Return work without a click first. It is left where it
// is if a child already holds it, or if the overlay or failure view is up, as those took it
// themselves.
void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_overlay && !m_failure && !focusWidget())
        setFocus();
}

} // namespace vantorel
