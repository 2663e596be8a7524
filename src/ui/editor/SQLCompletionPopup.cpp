/*
 * Shows completion items as a floating, self-painted list. An item goes through rowFor, which
 * turns it into a Row; the delegate paints that Row and the model takes the tooltip from it. The
 * model also holds the highlighted index, which the delegate reads at paint time. New content
 * enters through setContent, which updates the model, then the widget's size, then the scroll
 * position, since each step relies on the one before. A click goes out through the accept function
 * with the row number.
 */
#include "SQLCompletionPopup.h"

#include "SQLCompletionListModel.h"
#include "SQLCompletionTint.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/ThinScroller.h"

#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace vantorel {

namespace {

constexpr int kListInset = 4; // half of the list's padding, above and below the rows
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 3;
constexpr int kSpacing = 6;
constexpr int kSymbolColumn = 14;
constexpr int kSymbolPixels = 11;
// Width of the strip at the left edge of a saved-query row; the row's text area starts after it.
constexpr int kSavedQueryBar = 3;
// The shadow has to fit into kShadowMargins: the outermost ring grows by 12 * 0.75 = 9 pixels and
// sits 6 lower, so it reaches 9 pixels out at the sides, 3 above and 15 below the frame, within
// margins of 12, 6 and 18.
constexpr int kShadowRadius = 12;
constexpr int kShadowOffset = 6;

QFont monospaced(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = KitFonts::monospaced(points);
    font.setWeight(weight);
    return font;
}

} // namespace

// The popup's rows also tell their tooltip and height; the paint data comes from
// SQLCompletionPopup::rowFor.
class SQLCompletionPopupModel : public SQLCompletionListModel
{
public:
    using SQLCompletionListModel::SQLCompletionListModel;

    // Answers the tooltip and size roles itself and leaves the others, such as the label, to the
    // base model.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= items.size())
            return {};
        const SQLCompletionItem &item = items.at(index.row());
        switch (role) {
        case Qt::ToolTipRole: {
            // The tooltip text is the same in both appearances, so the value passed for dark does
            // not matter here. Plain rows get no text from rowFor and end up as an invalid
            // variant, which stands for no tooltip.
            const QString tip = SQLCompletionPopup::rowFor(item, false).toolTip;
            return tip.isEmpty() ? QVariant() : QVariant(KitText::toolTip(tip));
        }
        case Qt::SizeHintRole:
            // The height depends on the item's layout, so rows of one list can differ in height.
            return QSize(SQLCompletionPopup::kWidth,
                         completionRowHeight(completionRowLayout(item)));
        default:
            return SQLCompletionListModel::data(index, role);
        }
    }
};

namespace {

// Draws the three row layouts; the highlight follows the host's index, not the view's
// selection, so an index outside the list highlights nothing.
class RowDelegate : public QStyledItemDelegate
{
public:
    // The popup's palette, not the list's, tells the appearance: the list's is see-through.
    RowDelegate(const SQLCompletionListModel &model, const QWidget &popup, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_popup(popup)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The size comes from the model alone. The base list model returns nothing for this role,
        // so this delegate needs a model that answers it, as SQLCompletionPopupModel does.
        return index.data(Qt::SizeHintRole).toSize();
    }

    // Paints from the model's item instead of asking for data roles, in the order wash,
    // saved-query strip, text, so that each lies over the one before.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (index.row() >= m_model.items.size())
            return;
        const bool dark = KitColors::isDark(&m_popup);
        const SQLCompletionPopup::Row row
            = SQLCompletionPopup::rowFor(m_model.items.at(index.row()), dark);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Keeps a row's drawing out of its neighbours; the restore at the end takes the clip away
        // again.
        painter->setClipRect(option.rect);
        if (index.row() == m_model.selectedIndex)
            painter->fillRect(option.rect, KitColors::withOpacity(KitColors::accent(dark), 0.22));
        switch (row.layout) {
        case SQLCompletionRowLayout::plain:
            paintPlain(*painter, option.rect, row, dark);
            break;
        case SQLCompletionRowLayout::join:
            paintTwoLines(*painter, option.rect, row, dark, QFont::Medium);
            break;
        case SQLCompletionRowLayout::savedQuery: {
            painter->fillRect(
                QRect(option.rect.left(), option.rect.top(), kSavedQueryBar, option.rect.height()),
                KitColors::systemYellow(dark));
            // The strip's width is added to the usual padding, so a saved query's symbol starts 3
            // + 8 = 11 pixels from the left, against 8 in the other layouts.
            const QRect rest = option.rect.adjusted(kSavedQueryBar, 0, 0, 0);
            paintTwoLines(*painter, rest, row, dark, QFont::DemiBold);
            break;
        }
        }
        painter->restore();
    }

private:
    static QRect padded(const QRect &rect)
    {
        return rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                             -kVerticalPadding);
    }

    // Title left, detail (or badge) right, one line each, the title cut first.
    static void paintLine(QPainter &painter, const QRect &line, const SQLCompletionPopup::Row &row,
                          bool dark, QFont::Weight titleWeight)
    {
        // What is left of the line, narrowed step by step: the symbol column goes off the left,
        // the badge or detail off the right, and the title gets the remainder.
        QRect rest = line;
        // A glyph is drawn as text and wins over the symbol; rowFor sets one or the other.
        if (!row.glyph.isEmpty()) {
            painter.setFont(monospaced(12, QFont::DemiBold));
            painter.setPen(row.symbolColor);
            painter.drawText(QRect(rest.left(), rest.top(), kSymbolColumn, rest.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, row.glyph);
        } else {
            const QRect column(rest.left(), rest.top(), kSymbolColumn, rest.height());
            KitSymbols::draw(painter, row.symbol, column, kSymbolPixels, row.symbolColor);
        }
        rest.setLeft(rest.left() + kSymbolColumn + kSpacing);

        // QRect::right() is the last column inside, not the one after it, hence the + 1 below.
        // With the left at 20 and a width of 100 it is 119; a detail 40 wide then covers 80 to
        // 119, right becomes 73, and the title gets 20 to 73, which is 54 pixels.
        int right = rest.right();
        if (row.badge) {
            const QFont font = monospaced(10, QFont::Medium);
            const QFontMetrics metrics(font);
            // The text is cut at half of the line; the 10 pixels of padding added below come on
            // top of that. A badge also takes the place of a detail, as the two share the right
            // edge.
            const QString text = metrics.elidedText(*row.badge, Qt::ElideRight, rest.width() / 2);
            const QSize size(metrics.horizontalAdvance(text) + 10, metrics.height() + 2);
            const QRectF badge(right - size.width() + 1, rest.center().y() - size.height() / 2.0,
                               size.width(), size.height());
            const QColor yellow = KitColors::systemYellow(dark);
            KitPainting::roundedRect(painter, badge, 3, KitColors::withOpacity(yellow, 0.22),
                                     KitColors::withOpacity(yellow, 0.45), 0.5);
            painter.setFont(font);
            painter.setPen(KitColors::primary(dark));
            painter.drawText(badge, Qt::AlignCenter, text);
            right = int(badge.left()) - kSpacing;
        } else if (row.detail) {
            const QFont font = monospaced(10);
            const QFontMetrics metrics(font);
            // Half of what remains after the gap, so the title keeps at least the other half: of
            // 206 pixels the detail gets up to 100, the gap 6 and the title 100 or more.
            const QString text
                = metrics.elidedText(*row.detail, Qt::ElideRight, (rest.width() - kSpacing) / 2);
            const int width = metrics.horizontalAdvance(text);
            painter.setFont(font);
            painter.setPen(KitColors::secondary(dark));
            painter.drawText(QRect(right - width + 1, rest.top(), width, rest.height()),
                             Qt::AlignRight | Qt::AlignVCenter, text);
            right -= width + kSpacing;
        }
        const QFont font = monospaced(12, titleWeight);
        painter.setFont(font);
        painter.setPen(KitColors::primary(dark));
        // The width is held at zero when the line is too narrow for the symbol and the right-hand
        // text, since a negative width makes no usable rectangle.
        const QRect title(rest.left(), rest.top(), std::max(0, right - rest.left() + 1),
                          rest.height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(row.title, Qt::ElideRight, title.width()));
    }

    static void paintPlain(QPainter &painter, const QRect &rect, const SQLCompletionPopup::Row &row,
                           bool dark)
    {
        paintLine(painter, padded(rect), row, dark, QFont::Normal);
    }

    // Puts the usual title line into the top 19 pixels and the second line, in the smaller font
    // and secondary colour, beneath it.
    static void paintTwoLines(QPainter &painter, const QRect &rect,
                              const SQLCompletionPopup::Row &row, bool dark,
                              QFont::Weight titleWeight)
    {
        const QRect inner = padded(rect);
        const int firstHeight = 19;
        paintLine(painter, QRect(inner.left(), inner.top(), inner.width(), firstHeight), row, dark,
                  titleWeight);
        // Starts below the title's text, not below the symbol, and takes the height that is left.
        // In a row 42 high the padding leaves 36, and this line gets 36 - 19 - 1 = 16.
        const QRect second(inner.left() + kSymbolColumn + kSpacing, inner.top() + firstHeight + 1,
                           inner.width() - kSymbolColumn - kSpacing,
                           inner.height() - firstHeight - 1);
        const QFont font = monospaced(10);
        painter.setFont(font);
        painter.setPen(KitColors::secondary(dark));
        painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(row.secondLine.value_or(QString()),
                                                       Qt::ElideRight, second.width()));
    }

    // Both are references, so the delegate must not paint once the popup or its model is gone. It
    // reads the current items and highlight through them at each paint, so it needs no update when
    // they change.
    const SQLCompletionListModel &m_model;
    const QWidget &m_popup;
};

} // namespace

// The model, list and animation are children of the popup and are deleted with it. The model is
// filled before the list sees it, and the size is set last because it also places the list.
SQLCompletionPopup::SQLCompletionPopup(const QList<SQLCompletionItem> &items, int selectedIndex,
                                       Accept onAccept, QWidget *parent, int scrollMilliseconds)
    : QWidget(parent),
      m_model(new SQLCompletionPopupModel(this)),
      m_list(new QListView(this)),
      m_scroll(new QPropertyAnimation(this)),
      m_onAccept(std::move(onAccept)),
      m_scrollMilliseconds(scrollMilliseconds)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_model->reset(items, selectedIndex);
    m_list->setModel(m_model);
    // The delegate gets the popup itself as the source of the appearance and is owned by the list.
    m_list->setItemDelegate(new RowDelegate(*m_model, *this, m_list));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // The highlight is the model's selectedIndex; a selection of the view's own would be a second,
    // competing one.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // scrollToCentre calculates in pixels. With scrolling by item the bar's value would count rows
    // and its arithmetic would be wrong.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    // The popup's paintEvent draws the background, so neither the viewport nor the list may fill
    // its own over it.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    useThinScrollers(m_list);
    // The click is just reported: neither the highlight nor the rows change here. An empty accept
    // function is allowed.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_onAccept)
            m_onAccept(index.row());
    });
    // The animation holds on to the scroll bar the list has now, so a call that gives the list
    // another bar has to come before this.
    m_scroll->setTargetObject(m_list->verticalScrollBar());
    m_scroll->setPropertyName("value");
    m_scroll->setEasingCurve(QEasingCurve::Linear);
    resizeToItems();
}

SQLCompletionPopup::~SQLCompletionPopup() = default;

// Fills in the fields that the item's layout uses and leaves the others at their defaults; the
// painting code takes an empty glyph or an unset badge as the sign to use the alternative.
SQLCompletionPopup::Row SQLCompletionPopup::rowFor(const SQLCompletionItem &item, bool dark)
{
    Row row;
    row.layout = completionRowLayout(item);
    switch (row.layout) {
    case SQLCompletionRowLayout::plain:
        row.symbol = iconName(item.kind);
        row.symbolColor = tint(item.kind, dark);
        row.title = item.label;
        row.detail = item.detail;
        break;
    case SQLCompletionRowLayout::join: {
        // Dereferenced without a test, so completionRowLayout must answer join only for an item
        // with a join payload. The saved-query case relies on its payload in the same way.
        const SQLJoinSuggestion &join = *item.joinPayload;
        row.glyph = SQLJoinSuggestion::glyph(join.direction);
        row.symbolColor = glyphColor(join.direction, dark);
        row.title = item.label;
        row.detail = item.detail;
        row.secondLine = joinConditionText(join);
        row.toolTip = join.onClause;
        break;
    }
    case SQLCompletionRowLayout::savedQuery: {
        const SavedQuerySummary &query = *item.savedQueryPayload;
        row.symbol = QStringLiteral("bookmark.fill");
        row.symbolColor = KitColors::systemYellow(dark);
        // The title, preview and tooltip come from the saved query, not from the item's label and
        // detail. The badge stays unset for a query without a shortcut.
        row.title = query.name;
        row.badge = query.shortcut;
        row.secondLine = savedQueryPreview(query.sql);
        row.toolTip = savedQueryShownSQL(query.sql);
        break;
    }
    }
    return row;
}

// A direction of none breaks out of the switch and gets the neutral secondary colour.
QColor SQLCompletionPopup::glyphColor(SQLJoinSuggestion::Direction direction, bool dark)
{
    switch (direction) {
    case SQLJoinSuggestion::Direction::inbound:
        return KitColors::systemBlue(dark);
    case SQLJoinSuggestion::Direction::outbound:
        return KitColors::systemTeal(dark);
    case SQLJoinSuggestion::Direction::selfRef:
        return KitColors::systemPurple(dark);
    case SQLJoinSuggestion::Direction::none:
        break;
    }
    return KitColors::secondary(dark);
}

int SQLCompletionPopup::preferredHeight(const QList<SQLCompletionItem> &items)
{
    return completionListHeight(items);
}

const QList<SQLCompletionItem> &SQLCompletionPopup::items() const
{
    return m_model->items;
}

int SQLCompletionPopup::selectedIndex() const
{
    return m_model->selectedIndex;
}

void SQLCompletionPopup::setContent(const QList<SQLCompletionItem> &items, int selectedIndex)
{
    // Taken first, because the reset below overwrites the old index.
    const bool moved = selectedIndex != m_model->selectedIndex;
    if (items != m_model->items) {
        // Resized before the scroll at the end, which needs the list's new geometry for the row's
        // place and the bar's range.
        m_model->reset(items, selectedIndex);
        resizeToItems();
    } else if (moved) {
        // The rows are the same, so a reset would be wasted work. This write sends no model
        // signal, so the viewport has to be told to repaint.
        m_model->selectedIndex = selectedIndex;
        m_list->viewport()->update();
    }
    if (moved)
        scrollToCentre(selectedIndex);
}

QRect SQLCompletionPopup::frameRect() const
{
    return rect().marginsRemoved(kShadowMargins);
}

void SQLCompletionPopup::resizeToItems()
{
    // For items 200 high the widget becomes 420 + 12 + 12 = 444 wide and 200 + 6 + 18 = 224 high,
    // while the list inside gets 200 - 8 = 192.
    const int height = preferredHeight(m_model->items);
    setFixedSize(kWidth + kShadowMargins.left() + kShadowMargins.right(),
                 height + kShadowMargins.top() + kShadowMargins.bottom());
    const QRect frame = frameRect();
    m_list->setGeometry(frame.adjusted(0, kListInset, 0, -kListInset));
}

void SQLCompletionPopup::scrollToCentre(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid())
        return; // no such row: nothing to follow
    QScrollBar *bar = m_list->verticalScrollBar();
    const QRect visual = m_list->visualRect(index);
    // visualRect counts from the top of the viewport, so the scrolled distance is added to get the
    // place in the whole list. With the bar at 100, a row centred at 250 and a viewport 192 high,
    // the centre is at 350 and the target is 350 - 96 = 254, before it is held to the bar's range.
    const int rowCentre = bar->value() + visual.center().y();
    const int target
        = std::clamp(rowCentre - m_list->viewport()->height() / 2, bar->minimum(), bar->maximum());
    // A run still under way is cut off, and the next starts from where the bar stands, so quick
    // steps through the list do not jump back.
    m_scroll->stop();
    // A duration of zero or less means no animation, and the bar is at its target when this
    // returns.
    if (m_scrollMilliseconds <= 0) {
        bar->setValue(target);
        return;
    }
    m_scroll->setDuration(m_scrollMilliseconds);
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void SQLCompletionPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QRectF frame = frameRect();

    // A soft shadow: rings fading out from the frame, moved down.
    const double strength = dark ? 0.5 : 0.18;
    const QRectF shadow = frame.translated(0, kShadowOffset);
    painter.setPen(Qt::NoPen);
    // The rings are filled and overlap, so the darkness adds up towards the frame. Ring 12 has a
    // fade of 0 and is invisible; ring 6 has 0.5, which in the light appearance gives an opacity
    // of 0.18 * 0.25 * 0.25, about 0.011.
    for (int ring = kShadowRadius; ring > 0; --ring) {
        const double fade = 1.0 - double(ring) / kShadowRadius;
        QColor color(0, 0, 0);
        color.setAlphaF(float(strength * fade * fade * 0.25));
        painter.setBrush(color);
        const double grow = ring * 0.75;
        painter.drawRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), kCornerRadius + grow,
                                kCornerRadius + grow);
    }

    // The frame itself clears what the shadow drew under it, so a see-through material
    // does not show the shadow through.
    QPainterPath path;
    path.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor material = dark ? QColor(40, 40, 42, 245) : QColor(246, 246, 246, 245);
    painter.fillPath(path, material);
    // Back to blending before the border: in Source mode its faint colour would replace the
    // material's pixels instead of tinting them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KitPainting::innerBorder(painter, frame, kCornerRadius,
                             KitColors::withOpacity(KitColors::primary(dark), 0.12), 0.5);
}

void SQLCompletionPopup::changeEvent(QEvent *event)
{
    // The rows take their colours from the popup's palette, not the list's, so the list's viewport
    // is repainted from here.
    if (event->type() == QEvent::PaletteChange)
        m_list->viewport()->update();
    QWidget::changeEvent(event);
}

} // namespace vantorel
