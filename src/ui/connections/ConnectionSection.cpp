/*
 * Shows one section of the home and turns presses, moves and drops on it into calls on the shared
 * ConnectionsHome. setSection stores the group and key that the menu, drag and drop code read
 * later, so it has to run first. A press on the header notes a point, a long enough move from
 * there starts a QDrag, and its text comes back through the drop of the section it lands on. The
 * drop target lives in the home: hovering reports the key, and marker() reads it back for the
 * parent that paints. Drags over the embedded grid come in through an event filter.
 */
#include "ConnectionSection.h"

#include "ConnectionGridView.h"
#include "GroupMenuLabel.h"
#include "core/connections/ConnectionOrdering.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr double kMarkerThickness = 3;
constexpr int kCaptionPixels = 10;

// Colours through the palette, in keeping with the section having no style sheet of its own; the
// label's other palette roles stay as they are.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The header's chevron: its symbol alone, with no button face. Painted here rather than
// styled, because a style sheet of its own per section costs more than the section's cards.
class CollapseButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    // Just the icon's size, so no style margin adds to the header. The fixed width of 12 from
    // buildHeader still wins over the 10 pixels of the icon.
    QSize sizeHint() const override { return iconSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Centred in whatever size the layout gave: a chevron 10 wide in a button 12 wide starts
        // at x = 1.
        QRect box(QPoint(), iconSize());
        box.moveCenter(rect().center());
        icon().paint(&painter, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

ConnectionSection::ConnectionSection(ConnectionsHome &home, QWidget *parent)
    : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("ConnectionSection"));
    // Without this Qt delivers no drag events to the section, and the space around the grid would
    // take no drops.
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(buildHeader());
    m_grid = new ConnectionGridView(this);
    m_grid->setEmbedded(true);
    // Drops between or beside the cards are the section's; those on a card are the card's.
    m_grid->viewport()->installEventFilter(this);
    column->addWidget(m_grid);
}

QWidget *ConnectionSection::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("SectionHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // As tall with the group menu as without it.
    m_header->setMinimumHeight(GroupMenuLabel::kHeight);

    m_collapse = new CollapseButton(m_header);
    m_collapse->setObjectName(QStringLiteral("CollapseButton"));
    m_collapse->setAutoRaise(true);
    m_collapse->setFixedWidth(12);
    m_collapse->setIconSize(QSize(kCaptionPixels, kCaptionPixels));
    m_collapse->setFocusPolicy(Qt::NoFocus);
    // The key is read at the click and not captured here, because setSection can give this widget
    // another key later.
    connect(m_collapse, &QToolButton::clicked, this, [this] { m_home.toggleCollapsed(m_key); });

    m_handle = new QLabel(m_header);
    m_handle->setObjectName(QStringLiteral("DragHandle"));
    m_handle->setToolTip(kDragToolTip);

    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("SectionTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));

    m_count = new QLabel(m_header);
    m_count->setObjectName(QStringLiteral("SectionCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(KitFonts::system(12));

    m_menuButton = new GroupMenuLabel(m_header);
    // The menu is made when it first opens: most sections never open theirs. A press makes it
    // before the button looks for it; a click without one (from assistive tools) opens it.
    m_menuButton->installEventFilter(this);
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        if (!m_menu) {
            groupMenu();
            m_menuButton->showMenu();
        }
    });

    row->addWidget(m_collapse);
    row->addWidget(m_handle);
    row->addWidget(m_title);
    row->addWidget(m_count);
    row->addStretch(1);
    row->addWidget(m_menuButton);
    return m_header;
}

// Group and key are stored before the early return on purpose. Look holds what can be seen, so
// another group object with the same key and title compares equal, yet the menu and the drops must
// act on the new one.
void ConnectionSection::setSection(ConnectionGroup *group, const QString &key, qsizetype count,
                                   bool collapsed)
{
    m_group = group;
    m_key = key;
    // Darkness and pixel ratio belong to the look because the tinted pixmaps are made for one
    // colour and one scale; when either differs, the next call makes them again.
    const bool dark = KitColors::isDark(this);
    // Each keystroke of the filter gives every section afresh; one that looks the same is left
    // alone, since new icons and texts would lay out the whole column again.
    Look look {key, group ? group->name() : ConnectionOrdering::kUngroupedTitle, count, collapsed,
               dark, devicePixelRatioF()};
    if (m_look == look)
        return;
    // The local look is moved from here, so the title below has to be read from m_look.
    m_look = std::move(look);
    const bool grouped = isGroupSection();
    m_collapse->setIcon(QIcon(KitSymbols::tinted(
        collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
        kCaptionPixels, KitColors::secondary(dark), devicePixelRatioF())));
    m_collapse->setAccessibleName(collapsed ? QStringLiteral("Expand")
                                            : QStringLiteral("Collapse"));
    m_handle->setPixmap(KitSymbols::tinted(QStringLiteral("line.3.horizontal"), kCaptionPixels,
                                           KitColors::tertiary(dark), devicePixelRatioF()));
    // The ungrouped section has no group to drag, rename or delete, so the handle, the menu button
    // and the open hand cursor all hang on the same flag.
    m_handle->setVisible(grouped);
    m_title->setText(m_look->title);
    setTextColour(m_title, KitColors::primary(dark));
    m_count->setText(ConnectionOrdering::countText(count));
    setTextColour(m_count, KitColors::secondary(dark));
    m_menuButton->setVisible(grouped);
    m_header->setCursor(grouped ? Qt::OpenHandCursor : Qt::ArrowCursor);
    m_grid->setVisible(!collapsed);
}

// Builds the menu once and then returns the same one. Its actions look at m_group when triggered,
// so they act on the group shown at that moment and do nothing if it is gone.
QMenu *ConnectionSection::groupMenu()
{
    if (m_menu)
        return m_menu;
    // The button is made the parent because QToolButton::setMenu does not take ownership.
    m_menu = new QMenu(m_menuButton);
    QAction *rename
        = m_menu->addAction(KitSymbols::icon(QStringLiteral("pencil")), QStringLiteral("Rename…"));
    connect(rename, &QAction::triggered, this, [this] {
        if (!isGone(m_group))
            m_home.setGroupSheet(GroupEditMode::rename(m_group));
    });
    QAction *remove = m_menu->addAction(KitSymbols::icon(QStringLiteral("trash")),
                                        QStringLiteral("Delete Group"));
    remove->setData(QStringLiteral("destructive"));
    connect(remove, &QAction::triggered, this, [this] {
        if (!isGone(m_group))
            m_home.setGroupPendingDelete(m_group);
    });
    m_menuButton->setMenu(m_menu);
    return m_menu;
}

ConnectionGroup *ConnectionSection::group() const
{
    return m_group;
}

bool ConnectionSection::isGroupSection() const
{
    return m_key != ConnectionOrdering::kUngroupedKey;
}

// Needs both a drag kind and this section's key as the target. Foreign text dragged in while no
// kind is set therefore shows no marker, though drop() still hands it to the home.
ConnectionSection::Marker ConnectionSection::marker() const
{
    const std::optional<ConnectionsHome::DragKind> kind = m_home.dragKind();
    if (!kind || m_home.targetedSection() != m_key)
        return Marker::none;
    return *kind == ConnectionsHome::DragKind::group ? Marker::group : Marker::connection;
}

// For a section 400 by 200 the group marker is at (6, -14), 388 wide, and the connection marker at
// (8, 191), 384 wide. The first lies outside this widget, which could not paint it itself, so the
// parent has to.
QRectF ConnectionSection::markerRect(Marker marker) const
{
    switch (marker) {
    case Marker::none:
        return {};
    case Marker::group:
        // Into the gap above the section: the group goes before this one.
        return QRectF(6, -14, width() - 12, kMarkerThickness);
    case Marker::connection:
        // Along the bottom: the connection goes last.
        return QRectF(8, height() - 6 - kMarkerThickness, width() - 16, kMarkerThickness);
    }
    return {};
}

// Returns null, and leaves the home's drag kind alone, when the group is gone. Otherwise the
// caller owns the result until it gives it to a QDrag.
QMimeData *ConnectionSection::dragData() const
{
    if (isGone(m_group))
        return nullptr;
    const QString payload = ConnectionOrdering::groupPayload(*m_group);
    m_home.setDragKind(ConnectionsHome::DragKind::group);
    auto *mime = new QMimeData;
    mime->setText(payload);
    return mime;
}

// Arms a drag for a left press on a group's header and disarms it for any other press. Presses on
// the labels arrive here because QLabel ignores them, while the two buttons keep theirs.
void ConnectionSection::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint.reset();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && isGroupSection()
        && m_header->geometry().contains(point))
        m_pressPoint = point;
    QWidget::mousePressEvent(event);
}

void ConnectionSection::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: with a start distance of 10, a move by (6, 3) is still
    // a click and one by (6, 4) starts the drag.
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - *m_pressPoint).manhattanLength()
            < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Disarmed before exec, which runs its own event loop; the release that ends the drag may not
    // arrive here, and a stale point would start another drag.
    m_pressPoint.reset();
    QMimeData *mime = dragData();
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(m_header->grab());
    // The pointer's place within the header, so the grabbed picture stays under the cursor where
    // it was held.
    drag->setHotSpot(event->position().toPoint() - m_header->pos());
    Q_EMIT draggingChanged(true);
    drag->exec(Qt::MoveAction);
    Q_EMIT draggingChanged(false);
}

void ConnectionSection::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressPoint.reset();
    QWidget::mouseReleaseEvent(event);
}

// Enter and move share this. The target has to be set again on moves, since passing over a card
// clears it through the event filter.
void ConnectionSection::hover(QDropEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_home.targetSection(m_key);
}

void ConnectionSection::dragEnterEvent(QDragEnterEvent *event)
{
    hover(event);
}

void ConnectionSection::dragMoveEvent(QDragMoveEvent *event)
{
    hover(event);
}

void ConnectionSection::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_home.untargetSection(m_key);
    event->accept();
}

void ConnectionSection::dropEvent(QDropEvent *event)
{
    if (drop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The target is cleared first, so the marker goes on refusals too. The check for a deleted group
// matters because its QPointer reads as null, which is also how the ungrouped section calls
// dropOnSection.
bool ConnectionSection::drop(const QMimeData *mime)
{
    m_home.untargetSection(m_key);
    // A group deleted while its section was shown takes nothing.
    if (isGroupSection() && isGone(m_group))
        return false;
    QStringList items;
    if (mime && mime->hasText())
        items.append(mime->text());
    return m_home.dropOnSection(items, m_group);
}

// Watches the menu button and the grid's viewport. Returning false lets the watched widget handle
// the event as well, so moves and leaves adjust the target here and still reach the grid.
bool ConnectionSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menuButton && event->type() == QEvent::MouseButtonPress)
        groupMenu();
    if (watched != m_grid->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        // Over a card the card is the target; anywhere else in the grid, the section.
        if (m_grid->rowAt(move->position().toPoint()))
            m_home.untargetSection(m_key);
        else if (move->mimeData() && move->mimeData()->hasText())
            m_home.targetSection(m_key);
        return false;
    }
    case QEvent::DragLeave:
        m_home.untargetSection(m_key);
        return false;
    case QEvent::Drop: {
        auto *dropped = static_cast<QDropEvent *>(event);
        if (m_grid->rowAt(dropped->position().toPoint()))
            return false;
        if (drop(dropped->mimeData()))
            dropped->acceptProposedAction();
        else
            dropped->ignore();
        // True even for a refused drop, so the grid does not handle the same drop a second time.
        return true;
    }
    default:
        return false;
    }
}

} // namespace vantorel
