/*
 * Lays out and paints a console row from the model's roles. Both sizeHint() and paint() go through
 * layoutFor(), so the height the view reserves and the places where text is drawn come from the
 * same sums. layoutFor() sets the icon and time from the left and the optional duration and row
 * count from the right; the message gets what remains and is broken up by messageLines(). No
 * layout is kept between calls, so a new width or locale counts from the next one.
 */
#include "ConsoleEntryDelegate.h"

#include "ConsolePanel.h"
#include "core/workspace/ConsoleEntryText.h"
#include "core/workspace/ConsoleListModel.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

namespace vantorel {

namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 4;
constexpr int kSpacing = 8;
constexpr int kIconColumn = 14;
constexpr int kIconPixels = 12;
constexpr int kMaxMessageLines = 2;

QFont captionMono()
{
    return KitFonts::monospaced(KitFonts::kCaption);
}

QFont caption2Mono()
{
    return KitFonts::monospaced(KitFonts::kMiniCaption);
}

} // namespace

// The rectangles are in the coordinates of the option's rect, so paint() can use them as they are.
// A text left empty means its part is absent and its rectangle stays null.
struct ConsoleEntryDelegate::Layout
{
    QRect icon;
    QRect time;
    QRect message;
    QRect rowCount;
    QRect duration;
    QString timeText;
    QStringList lines;
    QString rowCountText;
    QString durationText;
    int height = 0;
};

ConsoleEntryDelegate::ConsoleEntryDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

QStringList ConsoleEntryDelegate::messageLines(const QString &message, const QFont &font, int width)
{
    QString text = message;
    // The pair goes first: replacing single carriage returns before it would turn one "\r\n" into
    // two line breaks.
    text.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // QTextLayout breaks at the line separator character and not at "\n".
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int available = std::max(width, 1);
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        spans.append({line.textStart(), line.textLength()});
        // A third line is laid out only as proof that more text follows, so a very long message
        // costs three lines of layout and no more.
        if (spans.size() > kMaxMessageLines)
            break;
    }
    layout.endLayout();

    auto lineText = [&text](QPair<int, int> span) {
        // The span of a line includes the separator that ended it, which must not reach the
        // painter.
        return text.mid(span.first, span.second).remove(QChar::LineSeparator);
    };
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(spans.size(), kMaxMessageLines); ++i)
        lines.append(lineText(spans.at(i)));
    if (spans.size() > kMaxMessageLines) {
        // More text follows the second line: it ends in "…", cut to make room where needed.
        const QFontMetrics metrics(font);
        const QChar ellipsis(0x2026);
        QString &last = lines.last();
        // Eliding to the width less one "…" leaves room to append it when the line fits whole.
        // When elidedText() did cut the line, it already ends in "…" and gets no second one.
        last = metrics.elidedText(last, Qt::ElideRight,
                                  available - metrics.horizontalAdvance(ellipsis));
        if (!last.endsWith(ellipsis))
            last += ellipsis;
    }
    return lines;
}

ConsoleEntryDelegate::Layout ConsoleEntryDelegate::layoutFor(const QStyleOptionViewItem &option,
                                                             const QModelIndex &index) const
{
    Layout layout;
    int width = option.rect.width();
    // A size can be asked for before the option carries a rect. With a width of 0 the message
    // would be left 1 pixel, wrap after each character and give a wrong height, so the viewport's
    // width stands in. This needs the view as the delegate's parent.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(parent()); view && width <= 0)
        width = view->viewport()->width();
    const QFontMetrics captionMetrics(captionMono());
    const QFontMetrics caption2Metrics(caption2Mono());

    layout.timeText
        = consoleTimeText(index.data(ConsoleListModel::TimestampRole).toDateTime(), m_locale);
    const QVariant rows = index.data(ConsoleListModel::RowCountRole);
    // An invalid variant means the entry has no such value and the column takes no room; a count
    // of 0 is valid and goes to the formatter.
    if (rows.isValid())
        layout.rowCountText = consoleRowCountText(rows.toLongLong());
    const QVariant duration = index.data(ConsoleListModel::DurationRole);
    if (duration.isValid())
        layout.durationText = consoleDurationText(duration.toLongLong());

    const int top = option.rect.top() + kPaddingY;
    int left = option.rect.left() + kPaddingX;
    int right = option.rect.left() + width - kPaddingX;
    layout.icon = QRect(left, top, kIconColumn, captionMetrics.height());
    left += kIconColumn + kSpacing;
    const int timeWidth = captionMetrics.horizontalAdvance(layout.timeText);
    layout.time = QRect(left, top, timeWidth, captionMetrics.height());
    left += timeWidth + kSpacing;
    // Takes room from the right edge inwards, so the first call gets the outermost place. In a row
    // 400 wide, right starts at 390; a duration 30 wide sits at 360 and moves right to 352, and a
    // row count 20 wide then sits at 332 and moves it to 324. An absent text leaves the edge where
    // it was.
    auto placeRight = [&](const QString &text, QRect &rect) {
        if (text.isEmpty())
            return;
        const int textWidth = caption2Metrics.horizontalAdvance(text);
        rect = QRect(right - textWidth, top, textWidth, captionMetrics.height());
        right -= textWidth + kSpacing;
    };
    placeRight(layout.durationText, layout.duration);
    placeRight(layout.rowCountText, layout.rowCount);

    // With the message starting at 100 and right at 324 this gives 224. In a very narrow row the
    // two edges can cross, and the width stays at 1.
    const int messageWidth = std::max(right - left, 1);
    layout.lines
        = messageLines(index.data(Qt::DisplayRole).toString(), captionMono(), messageWidth);
    const int lineCount = std::max<int>(int(layout.lines.size()), 1);
    layout.message = QRect(left, top, messageWidth, lineCount * captionMetrics.lineSpacing());
    // Padding above and below, the taller of message and icon column, and one pixel for the
    // divider: two lines of 15 give 8 + 30 + 1 = 39.
    layout.height = 2 * kPaddingY + std::max(layout.message.height(), kIconColumn) + 1;
    return layout;
}

QSize ConsoleEntryDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const Layout layout = layoutFor(option, index);
    return {std::max(option.rect.width(), 1), layout.height};
}

void ConsoleEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const Layout layout = layoutFor(option, index);
    const bool dark = KitColors::isDark(option.palette);
    const auto kind = ConsoleEntry::Kind(index.data(ConsoleListModel::KindRole).toInt());
    // The view paints its rows with one painter, so font and pen are put back at the end.
    painter->save();

    const QPixmap icon = KitSymbols::tinted(ConsolePanel::symbolName(kind), kIconPixels,
                                            ConsolePanel::kindColor(kind, dark),
                                            painter->device()->devicePixelRatioF());
    if (!icon.isNull()) {
        // The size in layout units and not in device pixels: a 24 pixel pixmap at ratio 2 counts
        // as 12, which keeps it centred on dense screens.
        const QSizeF size = icon.deviceIndependentSize();
        const QPointF at(layout.icon.center().x() - size.width() / 2.0 + 0.5,
                         layout.icon.center().y() - size.height() / 2.0 + 0.5);
        painter->drawPixmap(at, icon);
    }

    const QColor secondary = KitColors::secondary(dark);
    painter->setFont(captionMono());
    painter->setPen(secondary);
    painter->drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter, layout.timeText);

    painter->setPen(KitColors::primary(dark));
    const int lineSpacing = QFontMetrics(captionMono()).lineSpacing();
    // Steps by the same line spacing that layoutFor() used for the message's height, so the lines
    // fill exactly that rectangle.
    QRect line(layout.message.left(), layout.message.top(), layout.message.width(), lineSpacing);
    for (const QString &text : layout.lines) {
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        line.translate(0, lineSpacing);
    }

    painter->setFont(caption2Mono());
    painter->setPen(secondary);
    if (!layout.rowCountText.isEmpty())
        painter->drawText(layout.rowCount, Qt::AlignRight | Qt::AlignVCenter, layout.rowCountText);
    if (!layout.durationText.isEmpty())
        painter->drawText(layout.duration, Qt::AlignRight | Qt::AlignVCenter, layout.durationText);

    // The divider under every row.
    painter->setPen(KitColors::separator(dark));
    // QRect::bottom() is the last pixel row inside the rect, the one that the extra pixel in the
    // height set aside.
    const int bottom = option.rect.bottom();
    painter->drawLine(option.rect.left(), bottom, option.rect.right(), bottom);
    painter->restore();
}

} // namespace vantorel
