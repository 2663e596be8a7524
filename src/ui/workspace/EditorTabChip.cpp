/*
 * Shows one tab and turns mouse events into requests, without changing the workspace itself.
 * setContent() stores what the look depends on and restyle() applies it to the labels, while
 * paintEvent() draws the fill behind them. A palette change runs restyle() again from the stored
 * icon name and selection, so no tab is needed for that. Selecting, closing and opening the menu
 * leave as signals, and the owner answers by calling setContent() anew.
 */
#include "EditorTabChip.h"

#include "core/app/ShortcutAction.h"
#include "core/workspace/EditorTabStrip.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace vantorel {

namespace {

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
constexpr int kSpacing = 6;
constexpr qreal kRadius = 6;
constexpr int kIconPixels = 12;
// Caption-2 size.
constexpr int kCloseSymbolPixels = 9;
constexpr int kCloseButtonSide = 14;

// The borderless "xmark" button, drawn at 0.6 opacity.
class ChipCloseButton : public QAbstractButton
{
public:
    explicit ChipCloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("EditorTabCloseButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // The layout gives the button just its sizeHint(), a 14 by 14 square, however long the
        // title is.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setToolTip(QString());
    }

    QSize sizeHint() const override { return {kCloseButtonSide, kCloseButtonSide}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.9 : 0.6);
        KitSymbols::draw(painter, QStringLiteral("xmark"), QRectF(rect()), kCloseSymbolPixels,
                         KitColors::primary(KitColors::isDark(this)));
    }
};

// Goes through the shared shortcut formatter, so the number 3 becomes the display text of command
// and "3".
QString hintLabel(int number)
{
    Shortcut shortcut;
    shortcut.command = true;
    shortcut.key = QString::number(number);
    return shortcutDisplayText(shortcut);
}

} // namespace

EditorTabChip::EditorTabChip(const QUuid &tabID, QWidget *parent)
    : QWidget(parent),
      m_tabID(tabID),
      m_icon(new QLabel(this)),
      m_title(new QLabel(this)),
      m_hint(new QLabel(this)),
      m_close(new ChipCloseButton(this))
{
    setObjectName(QStringLiteral("EditorTabChip"));
    // A chip keeps the width its content asks for; spare room in the strip goes to the stretch
    // after the chips.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Titles can hold characters such as "<", which a label would otherwise be free to read as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(KitFonts::system(KitFonts::kMiniCaption, QFont::Medium));
    m_icon->setFixedSize(kIconPixels, kIconPixels);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    row->setSpacing(kSpacing);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QAbstractButton::clicked, this, &EditorTabChip::closeRequested);
}

// Safe to call over and over on a living chip: each part is overwritten, and a missing number
// clears and hides the hint, so that it takes no room in the row.
void EditorTabChip::setContent(const WorkspaceTab &tab, bool selected,
                               std::optional<int> numberHint)
{
    m_iconName = tabIconName(tab.kind);
    m_selected = selected;
    m_title->setText(tab.title);
    m_hint->setText(numberHint ? hintLabel(*numberHint) : QString());
    m_hint->setVisible(numberHint.has_value());
    setToolTip(KitText::toolTip(tabHelpText(tab)));
    // Comes last, as it reads the icon name and the selection set above.
    restyle();
}

QString EditorTabChip::title() const
{
    return m_title->text();
}

QString EditorTabChip::hintText() const
{
    return m_hint->text();
}

void EditorTabChip::restyle()
{
    const bool dark = KitColors::isDark(this);
    // The tint is baked into the pixmap, so a change of theme needs a new one and not just a
    // repaint.
    m_icon->setPixmap(
        KitSymbols::tinted(m_iconName, kIconPixels, KitColors::accent(dark), devicePixelRatioF()));
    m_title->setFont(
        KitFonts::system(KitFonts::kCaption, m_selected ? QFont::DemiBold : QFont::Normal));
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, KitColors::primary(dark));
    m_title->setPalette(title);
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText,
                  KitColors::withOpacity(KitColors::secondary(dark), m_selected ? 0.8 : 0.55));
    m_hint->setPalette(hint);
    // The labels repaint by themselves, but the chip's own fill also depends on the selection.
    update();
}

void EditorTabChip::paintEvent(QPaintEvent *)
{
    const bool dark = KitColors::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? KitColors::withOpacity(KitColors::accent(dark), 0.18)
                                : KitColors::withOpacity(KitColors::secondary(dark), 0.08));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void EditorTabChip::mousePressEvent(QMouseEvent *event)
{
    // Pressing a second button while the left one is held clears the flag, which calls off the
    // click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void EditorTabChip::mouseReleaseEvent(QMouseEvent *event)
{
    // The press must have begun on this chip and the release must fall inside it, so dragging off
    // the chip before letting go selects nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Emitted last, after the chip's own state is settled, because the receiver may rebuild the
    // content or restyle this chip during the call.
    if (click)
        Q_EMIT selectRequested();
}

void EditorTabChip::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT menuRequested(event->globalPos());
}

void EditorTabChip::changeEvent(QEvent *event)
{
    // restyle() sets palettes on the labels and not on the chip, so it does not bring this event
    // back here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

} // namespace vantorel
