/*
 * Draws a floating capsule with a soft shadow and passes its buttons' clicks on to
 * ConnectionsHome. The bar keeps no copy of the selection: refresh() reads the count from the
 * home, and the owner has to call it after a change, since no signal of the home is connected
 * here. The move menu is likewise filled anew from the home's groups each time it opens or is
 * asked for.
 */
#include "SelectionBar.h"

#include "core/app/ShortcutAction.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace vantorel {

namespace {

// The outermost ring reaches 12 - 6 = 6 beyond the capsule and is moved 5 down, so the shadow ends
// about 11 below it. That must stay within kShadowMargin (18), or the widget's edge cuts it off.
constexpr double kShadowRadius = 12;
constexpr double kShadowOffset = 5;

// The button shows an icon only, so the accessible name is what a screen reader can read out.
// Without a focus policy a click leaves the keyboard focus where it was.
QToolButton *plainButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

SelectionBar::SelectionBar(ConnectionsHome &home, QWidget *parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("SelectionBar"));
    const bool dark = KitColors::isDark(this);
    auto *row = new QHBoxLayout(this);
    // The margins count from the widget's edge, not the capsule's: 18 for the shadow plus 16
    // inside gives 34 at the sides, and 18 + 10 = 28 above and below.
    row->setContentsMargins(kShadowMargin + 16, kShadowMargin + 10, kShadowMargin + 16,
                            kShadowMargin + 10);
    row->setSpacing(12);

    m_clear = plainButton(QStringLiteral("Clear selection"), this);
    m_clear->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("xmark"), 12,
                                              KitColors::secondary(dark), devicePixelRatioF())));
    m_clear->setToolTip(
        QStringLiteral("Clear selection (%1)").arg(keyCapName(QStringLiteral("escape"))));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_home.clearSelection(); });

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("SelectionCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(KitFonts::system(12, QFont::Medium));

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, KitColors::separator(dark));
    divider->setPalette(dividerPalette);

    m_move = new QToolButton(this);
    m_move->setObjectName(QStringLiteral("MoveToGroup"));
    m_move->setText(kMoveTitle);
    m_move->setAccessibleName(kMoveTitle);
    m_move->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("folder"), 14, KitColors::primary(dark),
                                             devicePixelRatioF())));
    m_move->setIconSize(QSize(14, 14));
    m_move->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_move->setAutoRaise(true);
    // The whole button opens the menu, so it needs no clicked handler.
    m_move->setPopupMode(QToolButton::InstantPopup);
    m_move->setFocusPolicy(Qt::NoFocus);
    // setMenu() does not take ownership; the parent given here is what deletes the menu with the
    // button.
    m_menu = new QMenu(m_move);
    // Filled as it opens: the groups may have changed since the bar appeared.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { fillMoveMenu(); });
    m_move->setMenu(m_menu);

    m_delete = plainButton(QStringLiteral("Delete selected"), this);
    m_delete->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("trash"), 14,
                                               KitColors::systemRed(dark), devicePixelRatioF())));
    // This shortcut only supplies the key names for the tooltip; nothing here listens for the
    // keys.
    Shortcut deleteKeys;
    deleteKeys.command = true;
    deleteKeys.key = QStringLiteral("backspace");
    m_delete->setToolTip(
        QStringLiteral("Delete selected (%1)").arg(shortcutKeyCaps(deleteKeys).join(u'+')));
    connect(m_delete, &QToolButton::clicked, this, [this] { m_home.requestBulkDelete(); });

    row->addWidget(m_clear);
    row->addWidget(m_count);
    row->addWidget(divider);
    row->addWidget(m_move);
    row->addWidget(m_delete);
    refresh();
}

// The width follows the text, for example from "9 selected" to "10 selected", and the capsule is
// drawn from the widget's size. Only the size changes, so keeping the bar in place is up to the
// owner.
void SelectionBar::refresh()
{
    m_count->setText(QStringLiteral("%1 selected").arg(m_home.selection().size()));
    adjustSize();
}

// Fills the menu first, so the entries can be read without opening it. Don't keep the actions: the
// next fill, also the one on opening, deletes them.
QMenu *SelectionBar::moveMenu() const
{
    fillMoveMenu();
    return m_menu;
}

void SelectionBar::fillMoveMenu() const
{
    // Deletes the old entries, which the menu owns, and their connections with them.
    m_menu->clear();
    for (ConnectionGroup *group : m_home.groups()) {
        QAction *entry = m_menu->addAction(KitText::menuText(group->name()));
        // The group may be deleted while the menu is open. The pointer then turns null and the
        // click does nothing; without that test the null would reach moveSelected(), where it
        // means "Ungrouped".
        const QPointer<ConnectionGroup> guarded(group);
        connect(entry, &QAction::triggered, this, [this, guarded] {
            if (guarded)
                m_home.moveSelected(guarded);
        });
    }
    QAction *ungrouped = m_menu->addAction(QStringLiteral("Ungrouped"));
    connect(ungrouped, &QAction::triggered, this, [this] { m_home.moveSelected(nullptr); });
}

// A widget of 300 by 76 gives a capsule of 264 by 40 at (18, 18).
QRect SelectionBar::capsuleRect() const
{
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void SelectionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // Half a pixel inwards, so the 1 px rim falls on whole pixels instead of blurring over two.
    const QRectF capsule = QRectF(capsuleRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;

    // A soft shadow below: rings of falling opacity, 5 down, fading out over its radius.
    const double opacity = dark ? 0.36 : 0.12;
    constexpr int kSteps = 12;
    painter.setPen(Qt::NoPen);
    // Each ring is a filled shape, not an outline, so they add up where they overlap and the
    // shadow is densest in the middle. Their edges run from 6 outside the moved capsule (step 12)
    // to 5 inside it (step 1). In light mode each one adds 0.12 * 2.2 / 12 = 0.022 opacity.
    for (int step = kSteps; step >= 1; --step) {
        const double grow = kShadowRadius * step / kSteps;
        QPainterPath ring;
        ring.addRoundedRect(capsule.translated(0, kShadowOffset)
                                .adjusted(-grow, -grow, grow, grow)
                                .adjusted(kShadowRadius / 2, kShadowRadius / 2, -kShadowRadius / 2,
                                          -kShadowRadius / 2),
                            radius + grow - kShadowRadius / 2, radius + grow - kShadowRadius / 2);
        painter.setBrush(KitColors::withOpacity(Qt::black, opacity * 2.2 / kSteps));
        painter.drawPath(ring);
    }

    // The glass: the window colour, nearly opaque, with a fine rim.
    QColor glass = palette().color(QPalette::Window);
    glass = dark ? glass.lighter(125) : glass.lighter(103);
    glass.setAlphaF(0.94f);
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, glass);
    painter.setPen(QPen(dark ? KitColors::withOpacity(Qt::white, 0.14)
                             : KitColors::withOpacity(Qt::black, 0.08),
                        1));
    // Without this, drawPath() would also fill the shape with the brush left over from the last
    // shadow ring.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace vantorel
