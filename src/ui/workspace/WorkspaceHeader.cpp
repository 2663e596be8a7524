/*
 * Paints the workspace's top bar: the read-only badge at the left, the explorer and chat buttons
 * at the right. showState is the one place that turns workspace state and stored defaults into
 * what is visible; the constructor runs it once and connects it to the sources of change. The
 * buttons change nothing themselves: a click posts a workspace notification, and the header
 * redraws only once the state or the defaults report a change. HeaderActionButton paints itself
 * from its stored icon, title and shortcut, and its sizeHint and paintEvent must add up the same
 * widths.
 */
#include "WorkspaceHeader.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

constexpr int kIconPixels = 12;
constexpr int kSpacing = 6;
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 4;
constexpr int kChipPaddingX = 4;
constexpr int kChipPaddingY = 1;

QFont titleFont()
{
    return KitFonts::system(KitFonts::kCaption, QFont::Medium);
}

QFont chipFont()
{
    return KitFonts::monospaced(KitFonts::kMiniCaption);
}

// The orange "Read-only" text on a pale yellow capsule.
class ReadOnlyBadge : public QWidget
{
public:
    explicit ReadOnlyBadge(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ReadOnlyBadge"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    static QString text() { return QStringLiteral("Read-only"); }

    // Leaves 7 pixels at either side of the text and 2 above and below; it measures with the font
    // that paintEvent draws with, so the text fits.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(badgeFont());
        return {metrics.horizontalAdvance(text()) + 14, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = KitColors::isDark(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::withOpacity(KitColors::systemYellow(dark), 0.2));
        const QRectF box(rect());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setFont(badgeFont());
        painter.setPen(KitColors::systemOrange(dark));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont badgeFont() { return KitFonts::system(KitFonts::kMiniCaption, QFont::Bold); }
};

} // namespace

HeaderActionButton::HeaderActionButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void HeaderActionButton::setContent(const QString &icon, const QString &title,
                                    const QString &shortcut)
{
    m_iconName = icon;
    m_title = title;
    m_shortcut = shortcut;
    setText(title);
    setToolTip(title + QStringLiteral(" (") + shortcut + QLatin1Char(')'));
    // Title and shortcut determine the preferred width, so the layout has to ask for sizeHint
    // again; a repaint alone would keep the old size.
    updateGeometry();
    QAbstractButton::update();
}

// Adds up the pieces in the order paintEvent lays them out. With a title 50 wide and a shortcut 20
// wide the width is 20 + 12 + 6 + 50 + 6 + 28 = 122; with a title 16 high and a chip font 13 high
// the height is 8 + max(12, 16, 15) = 24. The 2 added to the chip font's height is twice
// kChipPaddingY and has to change with it.
QSize HeaderActionButton::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics chip(chipFont());
    const int chipWidth = chip.horizontalAdvance(m_shortcut) + 2 * kChipPaddingX;
    const int width = 2 * kPaddingX + kIconPixels + kSpacing + title.horizontalAdvance(m_title)
        + kSpacing + chipWidth;
    const int height = 2 * kPaddingY + std::max({kIconPixels, title.height(), chip.height() + 2});
    return {width, height};
}

void HeaderActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QColor primary = KitColors::primary(dark);
    const QColor secondary = KitColors::secondary(dark);

    // The bordered capsule, a little stronger under the pointer or while pressed.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double fill = isDown() ? 0.16 : (m_hovered ? 0.10 : 0.06);
    painter.setPen(KitColors::separator(dark));
    painter.setBrush(KitColors::withOpacity(primary, fill));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    int x = kPaddingX;
    const int middle = height() / 2;
    const QPixmap icon = KitSymbols::tinted(m_iconName, kIconPixels, primary, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawPixmap(x, middle - kIconPixels / 2, icon);
    // Advances even when no icon was drawn, so the title keeps its place and the widths still
    // match sizeHint.
    x += kIconPixels + kSpacing;

    const QFontMetrics title(titleFont());
    painter.setFont(titleFont());
    painter.setPen(primary);
    const int titleWidth = title.horizontalAdvance(m_title);
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    x += titleWidth + kSpacing;

    const QFontMetrics chip(chipFont());
    // With the numbers from sizeHint, x is now 10 + 18 + 56 = 84 and the chip ends at 112, leaving
    // kPaddingX to the right edge. The height of 24 puts its top at 12 - 6.5 - 1 = 4.5 and its
    // bottom at 19.5, which centres it.
    const QRectF chipBox(x, middle - chip.height() / 2.0 - kChipPaddingY,
                         chip.horizontalAdvance(m_shortcut) + 2 * kChipPaddingX,
                         chip.height() + 2 * kChipPaddingY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::withOpacity(secondary, 0.12));
    painter.drawRoundedRect(chipBox, 4, 4);
    painter.setFont(chipFont());
    painter.setPen(secondary);
    painter.drawText(chipBox, Qt::AlignCenter, m_shortcut);
}

void HeaderActionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QAbstractButton::update();
    QAbstractButton::enterEvent(event);
}

void HeaderActionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QAbstractButton::update();
    QAbstractButton::leaveEvent(event);
}

WorkspaceHeader::WorkspaceHeader(WorkspaceStatePtr state, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_defaults(&defaults),
      m_badge(new ReadOnlyBadge(this)),
      m_explorer(new HeaderActionButton(this)),
      m_chat(new HeaderActionButton(this))
{
    setObjectName(QStringLiteral("WorkspaceHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(m_badge);
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(m_explorer);
    row->addWidget(m_chat);

    connect(m_explorer, &QAbstractButton::clicked, this,
            [] { postWorkspaceNotification(WorkspaceNotification::workspaceOpenBrowse); });
    connect(m_chat, &QAbstractButton::clicked, this,
            [] { postWorkspaceNotification(WorkspaceNotification::workspaceToggleChat); });
    connect(m_state.get(), &WorkspaceState::readOnlyChanged, this, &WorkspaceHeader::showState);
    connect(m_state.get(), &WorkspaceState::quickOpenActiveChanged, this,
            &WorkspaceHeader::showState);
    connect(m_state.get(), &WorkspaceState::tabsChanged, this, &WorkspaceHeader::showState);
    // The signal carries the changed key, and only the three that showState reads lead to a
    // redraw. Another default read there needs its key added here.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == WorkspacePreferences::showRightPaneKey
            || key == shortcutDefaultsKey(ShortcutAction::toggleExplorer)
            || key == shortcutDefaultsKey(ShortcutAction::toggleChat))
            showState();
    });
    // The signals cover later changes only; without this call the buttons would start out blank.
    showState();
}

QString WorkspaceHeader::shortcutText(ShortcutAction action) const
{
    // An empty or unreadable stored text shows the action's default.
    const QString raw
        = m_defaults ? m_defaults->stringValue(shortcutDefaultsKey(action), QString()) : QString();
    return shortcutDisplayText(action, raw);
}

void WorkspaceHeader::showState()
{
    // The workspace's flag, not the saved connection's: it is what the open session enforces.
    m_badge->setVisible(m_state->readOnly());
    // While the explorer is open its button turns into the way to close it, and the chip shows a
    // fixed ESC instead of the configurable shortcut.
    if (m_state->quickOpenActive())
        m_explorer->setContent(QStringLiteral("xmark.rectangle.fill"),
                               QStringLiteral("Close Explorer"), QStringLiteral("ESC"));
    else
        m_explorer->setContent(QStringLiteral("rectangle.topthird.inset.filled"),
                               QStringLiteral("Explorer"),
                               shortcutText(ShortcutAction::toggleExplorer));
    const bool paneShown = m_defaults
        ? m_defaults->boolValue(WorkspacePreferences::showRightPaneKey,
                                WorkspacePreferences::showRightPaneDefault)
        : WorkspacePreferences::showRightPaneDefault;
    m_chat->setContent(QStringLiteral("sidebar.right"), QStringLiteral("Chat"),
                       shortcutText(ShortcutAction::toggleChat));
    // Needs both open tabs and a hidden right pane: two tabs with the pane hidden show the button,
    // while no tabs or a shown pane hide it. Its content is set beforehand regardless, so it is
    // current whenever the button appears.
    m_chat->setVisible(!m_state->tabs().isEmpty() && !paneShown);
}

void WorkspaceHeader::paintEvent(QPaintEvent *)
{
    // In dark mode nothing is drawn and the background behind stays as it is; in light mode a
    // faint white wash goes over it.
    if (KitColors::isDark(this))
        return;
    QPainter painter(this);
    painter.fillRect(rect(), KitColors::withOpacity(Qt::white, 0.12));
}

} // namespace vantorel
