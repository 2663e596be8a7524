/*
 * Draws the column of open workspaces and turns clicks into requests to the hub. Selection is not
 * changed by the click itself: the hub is asked to activate an id, and its signal comes back to
 * mark the matching tile. A change in the hub's workspaces or in the stored connections throws the
 * tiles away and builds them anew, whereas a change of the active id merely updates the existing
 * ones. Scrolling is done by the area's hidden bar, mirrored by a thin one laid over it.
 */
#include "WorkspaceSidebar.h"

#include "core/store/Connection.h"
#include "core/store/FetchObserver.h"
#include "core/workspace/WorkspaceHub.h"
#include "core/workspace/WorkspaceMonogram.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/ThinScroller.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The widths must add up to the sidebar's fixed kWidth: kLeading 14 + kTileWidth 58 + kTrailing 4
// = 76. Horizontal scrolling is off, so a wider tile would be cut at the edge.
constexpr int kTileWidth = 58;
constexpr int kTileHeight = 48;
constexpr double kRadius = 12;
constexpr double kDot = 9;
constexpr int kLeading = 14;
constexpr int kTrailing = 4;
constexpr int kTop = 44;
constexpr int kBottom = 10;
constexpr int kSpacing = 8;

// The "plus" button that returns the window to the connections home.
class HomeButton : public QAbstractButton
{
public:
    explicit HomeButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("WorkspaceSidebarHome"));
        setToolTip(QStringLiteral("Connections (Home)"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kTileWidth, kTileHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        const double fill = isDown() ? 0.16 : (underMouse() ? 0.12 : 0.08);
        KitPainting::roundedRect(painter, QRectF(rect()), kRadius,
                                 KitColors::withOpacity(KitColors::primary(dark), fill));
        KitSymbols::draw(painter, QStringLiteral("plus"), QRectF(rect()), 16,
                         KitColors::primary(dark));
    }
};

} // namespace

// The workspace must not be null, since it is dereferenced here and when the dot is coloured. A
// session state change just schedules a repaint, and painting reads the state afresh.
WorkspaceTile::WorkspaceTile(WorkspaceStatePtr workspace, QWidget *parent)
    : QAbstractButton(parent), m_workspace(std::move(workspace))
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kTileWidth, kTileHeight);
    if (const DatabaseSessionPtr &session = m_workspace->session())
        connect(session.get(), &DatabaseSession::stateChanged, this, qOverload<>(&QWidget::update));
}

// The monogram is empty until this is called, so rebuild() calls it right after making the tile.
void WorkspaceTile::setConnectionName(const QString &name)
{
    m_monogram = workspaceMonogram(name);
    setToolTip(KitText::toolTip(name));
    setAccessibleName(name);
    update();
}

void WorkspaceTile::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QColor WorkspaceTile::dotColor() const
{
    const bool dark = KitColors::isDark(this);
    const DatabaseSessionPtr &session = m_workspace->session();
    // A workspace without a session is treated as idle and gets the secondary colour.
    switch (session ? session->state().kind : DatabaseSession::State::Kind::idle) {
    case DatabaseSession::State::Kind::connected:
        return KitColors::systemGreen(dark);
    case DatabaseSession::State::Kind::failed:
        return KitColors::systemRed(dark);
    case DatabaseSession::State::Kind::connecting:
        return KitColors::systemYellow(dark);
    case DatabaseSession::State::Kind::idle:
        break;
    }
    return KitColors::secondary(dark);
}

QSize WorkspaceTile::sizeHint() const
{
    return {kTileWidth, kTileHeight};
}

void WorkspaceTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QRectF box(rect());
    const QColor accent = KitColors::accent(dark);
    KitPainting::roundedRect(painter, box, kRadius,
                             m_active ? KitColors::withOpacity(accent, 0.18)
                                      : KitColors::withOpacity(KitColors::secondary(dark), 0.10));
    if (m_active) {
        QPen border(accent, 1.5);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // The 1.5 px pen is centred on its path, so moving the path in by 0.75 keeps the whole
        // stroke inside the tile. The radius shrinks by the same amount, 12 to 11.25, to stay
        // concentric with the fill.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), kRadius - 0.75,
                                kRadius - 0.75);
    }
    painter.setPen(m_active ? accent : KitColors::secondary(dark));
    painter.setFont(KitFonts::system(15, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter, m_monogram);

    // The dot, 6 px inside the bottom trailing corner, ringed in the window colour.
    const QRectF dot(box.right() - 6 - kDot, box.bottom() - 6 - kDot, kDot, kDot);
    // For the 58 by 48 tile the dot's box starts at 58 - 6 - 9 = 43 across and 48 - 6 - 9 = 33
    // down. It is painted last so that it lies over the fill, border and letters.
    painter.setBrush(dotColor());
    painter.setPen(QPen(palette().color(QPalette::Window), 1.5));
    painter.drawEllipse(dot);
}

// The tile area has to be built before the closing rebuild(), which inserts into its column. With
// a null hub the sidebar still works as a widget but holds no tiles.
WorkspaceSidebar::WorkspaceSidebar(WorkspaceHub *hub, ModelContext *context, QWidget *parent)
    : QWidget(parent),
      m_hub(hub),
      m_connections(new FetchObserver(context, FetchDescriptor::of<Connection>(), this)),
      m_home(new HomeButton(this))
{
    setObjectName(QStringLiteral("WorkspaceSidebar"));
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLeading, kTop, 0, kBottom);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_home);
    layout->addWidget(buildTileArea(), 1);
    connect(m_home, &QAbstractButton::clicked, this, [this] {
        // No id means no active workspace, which refreshActive() shows by leaving the tiles
        // unmarked.
        if (m_hub)
            m_hub->activate(std::nullopt);
    });
    connect(m_connections, &FetchObserver::changed, this, &WorkspaceSidebar::rebuild);
    if (m_hub) {
        connect(m_hub, &WorkspaceHub::workspacesChanged, this, &WorkspaceSidebar::rebuild);
        connect(m_hub, &WorkspaceHub::activeConnectionIDChanged, this,
                &WorkspaceSidebar::refreshActive);
    }
    rebuild();
}

QScrollArea *WorkspaceSidebar::buildTileArea()
{
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tiles fill the column's width: a bar beside them would not fit, so a thin one
    // floats over their trailing edge, shown only while there is something to scroll.
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(m_area);
    list->setAutoFillBackground(false);
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(0, 0, kTrailing, 0);
    m_column->setSpacing(kSpacing);
    // This stretch stays the last item of the column and pushes the tiles to the top; rebuild()
    // relies on it when it picks the insert position.
    m_column->addStretch(1);
    m_area->setWidget(list);

    m_scroller = new ThinScroller(Qt::Vertical, this);
    m_scroller->hide();
    QScrollBar *hidden = m_area->verticalScrollBar();
    // The range changes when the tiles' total height or the visible height does. The thin bar
    // copies range and steps from the hidden one, which remains the bar the scroll area itself
    // works with.
    connect(hidden, &QScrollBar::rangeChanged, this, [this, hidden](int minimum, int maximum) {
        m_scroller->setRange(minimum, maximum);
        m_scroller->setPageStep(hidden->pageStep());
        m_scroller->setSingleStep(hidden->singleStep());
        m_scroller->setVisible(maximum > minimum);
        placeScroller();
        // The tiles have just been laid out anew.
        revealActive();
    });
    // The two bars drive each other without looping, because setValue() emits valueChanged only
    // when the value really changes.
    connect(hidden, &QScrollBar::valueChanged, m_scroller, &QScrollBar::setValue);
    connect(m_scroller, &QScrollBar::valueChanged, hidden, &QScrollBar::setValue);
    return m_area;
}

void WorkspaceSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScroller();
}

void WorkspaceSidebar::placeScroller()
{
    // The thin bar is a child of the sidebar and not in its layout, so it has to be placed by hand
    // in the sidebar's coordinates. Raising it keeps it above the scroll area, its sibling.
    const QRect area = m_area->geometry();
    m_scroller->setGeometry(width() - ThinScroller::kWidth, area.top(), ThinScroller::kWidth,
                            area.height());
    m_scroller->raise();
}

void WorkspaceSidebar::revealActive()
{
    for (WorkspaceTile *tile : std::as_const(m_tiles)) {
        // The vertical margin of one spacing leaves a gap between the revealed tile and the edge
        // of the visible area.
        if (tile->isActive())
            m_area->ensureWidgetVisible(tile, 0, kSpacing);
    }
}

// Searches the observer's current results and returns null when the connection is not among them;
// rebuild() then skips that workspace. The caller does not own the result.
Connection *WorkspaceSidebar::connectionFor(const QUuid &id) const
{
    for (Connection *connection : m_connections->typedResults<Connection>()) {
        if (connection->id() == id)
            return connection;
    }
    return nullptr;
}

void WorkspaceSidebar::rebuild()
{
    for (WorkspaceTile *tile : std::as_const(m_tiles)) {
        // Hidden now, deleted later: the tile may be the sender of the close that got here.
        tile->hide();
        m_column->removeWidget(tile);
        tile->deleteLater();
    }
    // Cleared before the hub check, so that no pointer to a tile awaiting deletion stays in the
    // list even when the hub is gone.
    m_tiles.clear();
    if (!m_hub)
        return;
    for (const WorkspaceStatePtr &workspace : m_hub->workspaces()) {
        const Connection *connection = connectionFor(workspace->connectionID());
        if (!connection)
            continue;
        auto *tile = new WorkspaceTile(workspace, m_area->widget());
        tile->setConnectionName(connection->name());
        // The handlers capture the id by value, so they depend neither on the loop variable nor on
        // the workspace still being open when they run.
        const QUuid id = workspace->connectionID();
        connect(tile, &QAbstractButton::clicked, this, [this, id] {
            if (m_hub && m_hub->hasWorkspace(id))
                m_hub->activate(id);
        });
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, id](QPoint at) {
            // The menu is a child of the tile and deletes itself on closing. If a rebuild removes
            // the tile while the menu is open, the menu goes with it.
            auto *menu = new QMenu(tile);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(KitText::menuText(QStringLiteral("Disconnect & Close")), this,
                            [this, id] { closeWorkspace(id); });
            menu->popup(tile->mapToGlobal(at));
        });
        // Inserts before the trailing stretch. With just the stretch present the count is 1 and
        // the first tile goes to index 0, the second to index 1, and so on in the hub's order.
        m_column->insertWidget(m_column->count() - 1, tile);
        m_tiles.append(tile);
    }
    // New tiles start inactive, so the mark has to be set again after a rebuild. The scrolling
    // done here may precede their layout, which is why the range handler reveals the active tile
    // once more.
    refreshActive();
}

void WorkspaceSidebar::refreshActive()
{
    // A null id when no workspace is active: no tile's connection has one.
    const QUuid active = m_hub ? m_hub->activeConnectionID().value_or(QUuid()) : QUuid();
    for (WorkspaceTile *tile : std::as_const(m_tiles))
        tile->setActive(!active.isNull() && active == tile->workspace()->connectionID());
    revealActive();
}

void WorkspaceSidebar::closeWorkspace(const QUuid &connectionID)
{
    if (!m_hub)
        return;
    // The hub owns the close; it runs to its end on the main thread.
    m_hub->close(connectionID);
}

} // namespace vantorel
