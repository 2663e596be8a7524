/*
 * Shows the completion controller's items in a list that takes its height from its rows and paints
 * them with its own delegate. When the items change, reload() copies them and the selected index
 * into the model; when only the selection moves, followSelection() copies the index and glides the
 * list to that row. The delegate reads the items and the index straight from the model, and Qt's
 * own selection is switched off. A left click hands the row's number to the controller's accept
 * action.
 */
#include "InlineSuggestionList.h"

#include "core/editor/SQLCompletionController.h"
#include "core/editor/SQLCompletionRows.h"
#include "ui/editor/SQLCompletionListModel.h"
#include "ui/editor/SQLCompletionTint.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <algorithm>

namespace vantorel {

namespace {

// Taken off the bottom of a row when it is painted and not added to the row heights: a 30-pixel
// row has a highlight 28 pixels tall.
constexpr int kSpacing = 2;
// The delegate's sizeHint() and preferredHeight() both use these two heights, so the list's height
// matches the rows in it.
constexpr int kOneLineRow = 30;
constexpr int kTwoLineRow = 44;
constexpr int kPaddingX = 10;
constexpr int kSymbolWidth = 16;
constexpr int kSymbolGap = 9;
constexpr int kDetailGap = 8;
constexpr double kCorner = 8;
constexpr double kSelectedOpacity = 0.16;

} // namespace

namespace {

// Paints a row as a symbol, a label with an optional detail at the right, and a second line for
// items that have secondary text.
class InlineSuggestionDelegate : public QStyledItemDelegate
{
public:
    InlineSuggestionDelegate(SQLCompletionListModel *model, InlineSuggestionList *list)
        : QStyledItemDelegate(list), m_model(model), m_list(list)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const bool twoLines
            = InlineSuggestionList::secondaryText(m_model->items.value(index.row())).has_value();
        return {0, twoLines ? kTwoLineRow : kOneLineRow};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const SQLCompletionItem item = m_model->items.value(index.row());
        const std::optional<QString> second = InlineSuggestionList::secondaryText(item);
        const bool dark = KitColors::isDark(m_list);
        const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -kSpacing);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.row() == m_model->selectedIndex) {
            QPainterPath shape;
            shape.addRoundedRect(row, kCorner, kCorner);
            painter->fillPath(shape, KitColors::withOpacity(m_list->accent(), kSelectedOpacity));
        }
        // The paddings give both kinds of row the same line height: 44 - 2 - 2 * 5 = 32 is two
        // lines of 16, and 30 - 2 - 2 * 6 = 16 is one.
        const double paddingY = second ? 5 : 6;
        const QRectF inner = row.adjusted(kPaddingX, paddingY, -kPaddingX, -paddingY);
        const double lineHeight = second ? inner.height() / 2 : inner.height();
        const QRectF symbolRect(inner.left(), inner.top() + (second ? 1 : 0), kSymbolWidth,
                                second ? lineHeight - 1 : lineHeight);
        KitSymbols::draw(*painter, iconName(item.kind), symbolRect, 12, tint(item.kind, dark));

        const double textLeft = inner.left() + kSymbolWidth + kSymbolGap;
        const QRectF firstLine(textLeft, inner.top(), inner.right() - textLeft, lineHeight);
        paintFirstLine(*painter, firstLine, item, dark);
        if (second) {
            const QRectF secondLine = firstLine.translated(0, lineHeight);
            paintText(*painter, secondLine, *second, KitFonts::monospaced(11),
                      KitColors::secondary(dark));
        }
        painter->restore();
    }

private:
    static void paintFirstLine(QPainter &painter, const QRectF &line, const SQLCompletionItem &item,
                               bool dark)
    {
        QFont label = KitFonts::monospaced(13);
        label.setWeight(QFont::Medium);
        double labelRight = line.right();
        if (item.detail) {
            const QFont detailFont = KitFonts::monospaced(11);
            // The extra pixel keeps a detail that just fits from being elided through rounding.
            const int natural = QFontMetrics(detailFont).horizontalAdvance(*item.detail) + 1;
            // The label keeps its own width first; the detail takes what is left after the gap.
            const int labelWidth = QFontMetrics(label).horizontalAdvance(item.label);
            const double room = std::max(0.0, line.width() - labelWidth - kDetailGap);
            const double detailWidth = std::min<double>(natural, room);
            const QRectF detailRect(line.right() - detailWidth, line.top(), detailWidth,
                                    line.height());
            paintText(painter, detailRect, *item.detail, detailFont, KitColors::secondary(dark));
            labelRight = detailRect.left() - kDetailGap;
        }
        paintText(painter, QRectF(line.left(), line.top(), labelRight - line.left(), line.height()),
                  item.label, label, KitColors::primary(dark));
    }

    static void paintText(QPainter &painter, const QRectF &rect, const QString &text,
                          const QFont &font, const QColor &color)
    {
        // This is how a detail without any room gets skipped.
        if (rect.width() <= 0)
            return;
        painter.setFont(font);
        painter.setPen(color);
        const QString shown
            = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(rect.width()));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    SQLCompletionListModel *m_model;
    InlineSuggestionList *m_list;
};

} // namespace

// The controller may be null; nothing is connected then, and the list stays empty.
InlineSuggestionList::InlineSuggestionList(SQLCompletionController *controller,
                                           const QColor &accent, int maxRows, QWidget *parent)
    : QListView(parent),
      m_controller(controller),
      m_model(new SQLCompletionListModel(this)),
      m_scroll(new QVariantAnimation(this)),
      m_accent(accent),
      m_maxRows(maxRows)
{
    setObjectName(QStringLiteral("inlineSuggestionList"));
    setModel(m_model);
    setItemDelegate(new InlineSuggestionDelegate(m_model, this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The focus stays in the text input, so typing goes on while the list is shown.
    setFocusPolicy(Qt::NoFocus);
    // scrollToCentre() reckons in pixels; scrolling by item would make the bar's values count rows
    // instead.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows are 30 or 44 pixels tall, so the view must not take one row's size for all of them.
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setMouseTracking(true);
    m_scroll->setEasingCurve(QEasingCurve::Linear);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    if (m_controller) {
        connect(m_controller, &SQLCompletionController::itemsChanged, this,
                &InlineSuggestionList::reload);
        connect(m_controller, &SQLCompletionController::selectedIndexChanged, this,
                &InlineSuggestionList::followSelection);
    }
    reload();
}

// Having a value here is what makes a row two lines tall, even if the text is empty. A join
// payload wins over a saved query when an item carries both.
std::optional<QString> InlineSuggestionList::secondaryText(const SQLCompletionItem &item)
{
    if (item.joinPayload)
        return joinConditionText(*item.joinPayload);
    if (item.savedQueryPayload)
        return savedQueryPreview(item.savedQueryPayload->sql);
    return std::nullopt;
}

void InlineSuggestionList::setAccent(const QColor &accent)
{
    m_accent = accent;
    // The delegate asks for the accent each time it paints, so a repaint is enough.
    viewport()->update();
}

void InlineSuggestionList::setMaxRows(int maxRows)
{
    if (m_maxRows == maxRows)
        return;
    m_maxRows = maxRows;
    updateGeometry();
    Q_EMIT heightChanged();
}

// Sums the row heights and caps them at what maxListHeight() allows. Three one-line rows and one
// two-line row come to 3 * 30 + 44 = 134; an empty list sums to 0.
int InlineSuggestionList::preferredHeight() const
{
    int rows = 0;
    for (const SQLCompletionItem &item : m_model->items)
        rows += secondaryText(item) ? kTwoLineRow : kOneLineRow;
    return std::min(rows, maxListHeight(m_model->items, m_maxRows));
}

QSize InlineSuggestionList::sizeHint() const
{
    return {QListView::sizeHint().width(), preferredHeight()};
}

void InlineSuggestionList::reload()
{
    // Both values are read before the reset, which replaces the items and can move the scroll bar.
    // When the old place is restored, the bar limits it to its own range, so a shorter list is not
    // scrolled past its end.
    const int scrolled = verticalScrollBar()->value();
    const bool wasEmpty = m_model->items.isEmpty();
    m_model->reset(m_controller ? m_controller->items() : QList<SQLCompletionItem>(),
                   m_controller ? m_controller->selectedIndex() : 0);
    setFixedHeight(preferredHeight());
    // A refill while typing keeps the place; a list that was empty starts at the top.
    verticalScrollBar()->setValue(wasEmpty ? 0 : scrolled);
    Q_EMIT heightChanged();
}

void InlineSuggestionList::followSelection()
{
    if (!m_controller)
        return;
    // Setting the index is a plain assignment that tells the view nothing, so the whole viewport
    // is repainted to clear the old highlight and draw the new one.
    m_model->selectedIndex = m_controller->selectedIndex();
    viewport()->update();
    scrollToCentre(m_model->selectedIndex);
}

void InlineSuggestionList::scrollToCentre(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // An empty list or an index outside it has no row to scroll to.
    if (!index.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    // visualRect() is relative to the viewport, so adding the bar's value gives the place within
    // the whole list. With the bar at 60, a row centred at 100 and a viewport 120 tall, the row's
    // centre is at 160 and the target is 160 - 60 = 100.
    const int rowCentre = bar->value() + visualRect(index).center().y();
    const int target
        = std::clamp(rowCentre - viewport()->height() / 2, bar->minimum(), bar->maximum());
    // A glide still under way is dropped, and the new one starts from wherever the bar has got to,
    // so quick key presses do not make the list jump.
    m_scroll->stop();
    m_scroll->setDuration(kScrollMilliseconds);
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void InlineSuggestionList::mouseReleaseEvent(QMouseEvent *event)
{
    // The index is invalid when the release is not over a row, and the click then does nothing, as
    // it does without an accept action.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && m_controller
        && m_controller->accept()) {
        // A copy: accepting empties the list, and with it the controller's action may change.
        const SQLCompletionController::Accept accept = m_controller->accept();
        accept(index.row());
    }
    // Accepted in every case, so the release does not travel on to the parent. The base class is
    // not called, so the view's own clicked signal is not emitted.
    event->accept();
}

void InlineSuggestionList::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // The delegate works out its colours while painting, so a switch between light and dark needs
    // only a repaint.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

} // namespace vantorel
