/*
 * Paints the rows of the board and saved query lists, and fills in an error caption. Each row
 * measures its text in sizeHint and draws it in paintEvent with the same fonts, insets and gaps,
 * so a change to one must be made in the other or text is cut off. The shared base keeps the hover
 * flag from enter and leave events, and each row calls paintHover before its own content so that
 * the fill lies underneath. The sheet row alone has a child widget, a trash button that is placed
 * on resize and whose position then limits the width of the text.
 */
#include "BoardRowParts.h"

#include "ui/editor/SavedQueryRowParts.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

namespace vantorel {

namespace {

constexpr int kChoiceInsetX = 10;
constexpr int kChoiceInsetY = 7;
constexpr int kChoiceSpacing = 8;
constexpr int kMarkPoints = 12;

constexpr int kSheetInsetX = 12;
constexpr int kSheetInsetY = 10;
constexpr int kSheetSpacing = 10;
constexpr int kSheetSymbol = 14;
constexpr int kTrashSize = 22;

// The saved query row has no side inset of its own; it uses kSheetInsetX.
constexpr int kQueryInsetY = 8;
constexpr int kQueryLineGap = 3;
constexpr int kQuerySQLLines = 2;

QFont titleFont()
{
    return KitFonts::system(KitFonts::kBody);
}

QFont semiboldTitleFont()
{
    return KitFonts::system(KitFonts::kBody, QFont::DemiBold);
}

QFont captionFont()
{
    return KitFonts::system(KitFonts::kCaption);
}

// Only the family is swapped, so the size stays that of the caption font; the style hint steers Qt
// to another fixed-width font if the family is absent.
QFont monospacedCaptionFont()
{
    QFont font = captionFont();
    font.setFamily(KitFonts::monospaced(KitFonts::kCaption).family());
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The text wrapped at word boundaries into at most maxLines lines of width, the last one
// ending in "…" when more text follows.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // Each line break or tab becomes one space, so the text flows on as a single paragraph; runs
    // of spaces are not collapsed.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption option;
    // A word too long for a line is broken inside, so a long identifier cannot run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    const QFontMetrics metrics(font);
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textStart and textLength are read, because the line has no
        // extent until then.
        line.setLineWidth(width);
        // The last allowed line takes all the text that is left, not just its own part, and
        // elidedText cuts it to the width. With maxLines 2 and text for three lines, the second
        // piece holds lines two and three and so ends in "…"; if the rest fits, it is returned
        // unchanged.
        const bool last = lines.size() == maxLines - 1;
        const int start = line.textStart();
        QString piece = last ? flat.mid(start) : flat.mid(start, line.textLength());
        if (last)
            piece = metrics.elidedText(piece, Qt::ElideRight, width);
        lines.append(piece);
    }
    layout.endLayout();
    return lines;
}

} // namespace

BoardListButton::BoardListButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with Tab, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BoardListButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BoardListButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void BoardListButton::paintHover(QPainter &painter) const
{
    // Enabled state is tested when painting, so a disabled row shows no fill even though the flag
    // still follows the pointer.
    if (m_hovering && isEnabled())
        painter.fillRect(rect(),
                         KitColors::withOpacity(KitColors::primary(KitColors::isDark(this)), 0.05));
}

BoardChoiceRow::BoardChoiceRow(const QString &title, const QString &countText, bool full,
                               bool selected, QWidget *parent)
    : BoardListButton(parent),
      m_title(title),
      m_countText(countText),
      m_full(full),
      m_selected(selected)
{
    setObjectName(QStringLiteral("boardChoiceRow"));
    setAccessibleName(title);
    // drawnOpacity reads the enabled state and not m_full, so a row disabled for another reason
    // fades too, but without the "full" tag.
    setEnabled(!full);
}

QString BoardChoiceRow::markSymbol() const
{
    return m_selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
}

QSize BoardChoiceRow::sizeHint() const
{
    // The taller of the title line and the mark sets the height: a 17 pixel title gives 17 + 2 * 7
    // = 31. The width of 200 is also the minimum, since minimumSizeHint returns this size; a
    // longer title is elided.
    const int text = qMax(QFontMetrics(titleFont()).height(), kMarkPoints);
    return {200, text + 2 * kChoiceInsetY};
}

void BoardChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before anything is drawn, so that mark, tag, count and title all fade together.
    painter.setOpacity(drawnOpacity());
    paintHover(painter);
    const bool dark = KitColors::isDark(this);
    const QRect inset
        = rect().adjusted(kChoiceInsetX, kChoiceInsetY, -kChoiceInsetX, -kChoiceInsetY);
    // QRect::center works from the last pixel, not one past it, and the 0.5 makes up for that: an
    // inset of height 17 from y 7 has its center at 15, so the mark runs from 9.5 to 21.5, around
    // the true middle of 15.5.
    const QRectF mark(inset.left(), inset.center().y() - kMarkPoints / 2.0 + 0.5, kMarkPoints,
                      kMarkPoints);
    KitSymbols::draw(painter, markSymbol(), mark, kMarkPoints,
                     m_selected ? KitColors::accent(dark) : KitColors::secondary(dark));

    // The last free pixel, moved left as each part is placed, so the title gets what remains. In a
    // row 200 wide it starts at 189; a tag 20 wide covers 170 to 189 and leaves 161, a count 30
    // wide covers 132 to 161 and leaves 123, and the title gets 30 to 123, 94 pixels.
    int right = inset.right();
    if (m_full) {
        const QFont tagFont = KitFonts::system(KitFonts::kCaption2);
        const QString tag = QStringLiteral("full");
        const int width = QFontMetrics(tagFont).horizontalAdvance(tag);
        painter.setFont(tagFont);
        painter.setPen(KitColors::systemOrange(dark));
        painter.drawText(QRect(right - width + 1, inset.top(), width, inset.height()),
                         Qt::AlignVCenter | Qt::AlignRight, tag);
        right -= width + kChoiceSpacing;
    }
    if (!m_countText.isEmpty()) {
        const QFont countFont = monospacedCaptionFont();
        const int width = QFontMetrics(countFont).horizontalAdvance(m_countText);
        painter.setFont(countFont);
        painter.setPen(KitColors::secondary(dark));
        painter.drawText(QRect(right - width + 1, inset.top(), width, inset.height()),
                         Qt::AlignVCenter | Qt::AlignRight, m_countText);
        right -= width + kChoiceSpacing;
    }
    const int left = inset.left() + kMarkPoints + kChoiceSpacing;
    // In a very narrow row the tag and count may use up all the space; the title width then stops
    // at zero and does not go negative.
    const QRect titleRect(left, inset.top(), qMax(0, right - left + 1), inset.height());
    painter.setFont(titleFont());
    painter.setPen(KitColors::primary(dark));
    painter.drawText(
        titleRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(titleFont()).elidedText(m_title, Qt::ElideRight, titleRect.width()));
}

BoardSheetRow::BoardSheetRow(const QString &name, const QString &countText, QWidget *parent)
    : BoardListButton(parent), m_name(name), m_countText(countText)
{
    setObjectName(QStringLiteral("boardSheetRow"));
    setAccessibleName(name);
    // The button is a child widget and gets the mouse first, so a left click on it does not also
    // click the row. The row owns it as its parent.
    m_trash = new QToolButton(this);
    m_trash->setObjectName(QStringLiteral("boardTrashButton"));
    m_trash->setAutoRaise(true);
    m_trash->setIcon(KitSymbols::icon(QStringLiteral("trash")));
    m_trash->setIconSize(QSize(14, 14));
    m_trash->setFixedSize(kTrashSize, kTrashSize);
    m_trash->setCursor(Qt::PointingHandCursor);
    m_trash->setAccessibleName(QStringLiteral("Delete"));
}

QSize BoardSheetRow::sizeHint() const
{
    // Two text lines with a gap of 2, which paintEvent repeats, or the trash button if that is
    // taller. Lines of 17 and 14 give 33, and 53 with the insets.
    const int lines
        = QFontMetrics(semiboldTitleFont()).height() + 2 + QFontMetrics(captionFont()).height();
    return {300, qMax(lines, kTrashSize) + 2 * kSheetInsetY};
}

void BoardSheetRow::resizeEvent(QResizeEvent *event)
{
    BoardListButton::resizeEvent(event);
    // Keeps the button at the right inset and centered: in a row of 300 by 53 it goes to x 266, y
    // 15.
    m_trash->move(width() - kSheetInsetX - kTrashSize, (height() - kTrashSize) / 2);
}

void BoardSheetRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHover(painter);
    const bool dark = KitColors::isDark(this);
    const QRect inset = rect().adjusted(kSheetInsetX, kSheetInsetY, -kSheetInsetX, -kSheetInsetY);
    const QRectF symbol(inset.left(), inset.center().y() - kSheetSymbol / 2.0 + 0.5, kSheetSymbol,
                        kSheetSymbol);
    KitSymbols::draw(painter, QStringLiteral("square.grid.2x2"), symbol, kSheetSymbol,
                     KitColors::accent(dark));

    const int left = inset.left() + kSheetSymbol + kSheetSpacing;
    // The text ends one spacing before the button: with the button at 266 and the text starting at
    // 36, it gets 220 pixels. This relies on resizeEvent having placed the button.
    const int width = qMax(0, m_trash->x() - kSheetSpacing - left);
    const QFontMetrics nameMetrics(semiboldTitleFont());
    const QFontMetrics countMetrics(captionFont());
    // Centers both lines as one block: in a row 53 high the center is 26 and the block 33, so it
    // starts at 26 - 16 = 10.
    const int top = inset.center().y() - (nameMetrics.height() + 2 + countMetrics.height()) / 2;
    painter.setFont(semiboldTitleFont());
    painter.setPen(KitColors::primary(dark));
    painter.drawText(QRect(left, top, width, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, width));
    painter.setFont(captionFont());
    painter.setPen(KitColors::secondary(dark));
    painter.drawText(QRect(left, top + nameMetrics.height() + 2, width, countMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_countText);
}

SavedQueryChoiceRow::SavedQueryChoiceRow(const QString &name, const QString &sql, QWidget *parent)
    : BoardListButton(parent), m_name(name), m_sql(sql)
{
    setObjectName(QStringLiteral("savedQueryChoiceRow"));
    setAccessibleName(name);
}

QSize SavedQueryChoiceRow::sizeHint() const
{
    const QFont sqlFont = KitFonts::monospaced(11);
    // The row's present width less both side insets, as in paintEvent, but at least 1 so that the
    // text is never wrapped to a zero or negative width.
    const int wide = qMax(1, width() - 2 * kSheetInsetX);
    // At least one SQL line is counted, so the row keeps its height for one even if wrapping gives
    // none.
    const int lines = qMax<int>(1, wrappedLines(m_sql, sqlFont, wide, kQuerySQLLines).size());
    const int height = QFontMetrics(semiboldTitleFont()).height() + kQueryLineGap
        + lines * QFontMetrics(sqlFont).lineSpacing();
    return {300, height + 2 * kQueryInsetY};
}

void SavedQueryChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintHover(painter);
    const bool dark = KitColors::isDark(this);
    const QRect inset = rect().adjusted(kSheetInsetX, kQueryInsetY, -kSheetInsetX, -kQueryInsetY);
    const QFontMetrics nameMetrics(semiboldTitleFont());
    painter.setFont(semiboldTitleFont());
    painter.setPen(KitColors::primary(dark));
    painter.drawText(QRect(inset.left(), inset.top(), inset.width(), nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, inset.width()));
    const QFont sqlFont = KitFonts::monospaced(11);
    const QFontMetrics sqlMetrics(sqlFont);
    painter.setFont(sqlFont);
    painter.setPen(KitColors::secondary(dark));
    int y = inset.top() + nameMetrics.height() + kQueryLineGap;
    // Wrapped again at each paint, so the line breaks fit the width the row has now; y moves by
    // the same line spacing that sizeHint counts.
    for (const QString &line : wrappedLines(m_sql, sqlFont, inset.width(), kQuerySQLLines)) {
        painter.drawText(QRect(inset.left(), y, inset.width(), sqlMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += sqlMetrics.lineSpacing();
    }
}

void showErrorMessage(QLabel *label, const QString &message)
{
    label->setText(message);
    // A hidden label takes no room in a layout, so the widgets around it close up once the message
    // is cleared.
    label->setVisible(!message.isEmpty());
}

} // namespace vantorel
