/*
 * Paints a chip with the chosen option's title and builds its list of rows afresh at each opening.
 * A click goes through toggle to setOpen; showPopup then creates the rows and connects an option
 * row to choose and the action row to runAction. The paths share m_open: whichever ends the list
 * changes it and emits openChanged. Chip and rows paint themselves, so the size hints and the
 * paint methods rest on the same constants and must change together.
 */
#include "KitSelect.h"

#include "KitChipStyle.h"
#include "KitColors.h"
#include "KitFonts.h"
#include "KitPopup.h"
#include "KitSymbols.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kSpacing = 6;
constexpr int kMinSpacer = 4;
constexpr int kChevronSide = 10;
constexpr int kRowHeight = 26;
constexpr int kRowPaddingH = 10;
constexpr int kRowSpacing = 8;
constexpr int kRowMinSpacer = 12;
constexpr int kCheckSide = 11;

// Measuring and painting both take their font from here; with different fonts, titles measured to
// fit could be elided.
QFont titleFont(QFont::Weight weight)
{
    return KitFonts::system(KitSelect::kTitlePoints, weight);
}

} // namespace

KitSelect::KitSelect(const QList<KitOption> &options, const QVariant &selection,
                     std::optional<int> width, QWidget *parent)
    : QAbstractButton(parent), m_options(options), m_selection(selection), m_width(width)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &KitSelect::toggle);
}

KitSelect::~KitSelect()
{
    if (m_popup) {
        // The callback captures this and emits openChanged, which must not happen once destruction
        // has begun.
        m_popup->onHide = nullptr;
        delete m_popup.data();
    }
}

// Rows already on screen stay as they were built; new options reach the list at its next opening.
// The chip's width may change at once, as its title is looked up in the options.
void KitSelect::setOptions(const QList<KitOption> &options)
{
    m_options = options;
    updateGeometry();
    update();
}

void KitSelect::setSelection(const QVariant &selection)
{
    // QVariant compares numbers by value across types, so int 1 equals double 1.0; the type check
    // lets such a replacement count as a change. Setting the same value again emits nothing.
    if (m_selection == selection && m_selection.metaType() == selection.metaType())
        return;
    m_selection = selection;
    update();
    emit selectionChanged(selection);
}

// Only stores the parts. An open list keeps the action row it was built with, but a click on that
// row runs the action stored by then.
void KitSelect::setAction(const std::optional<QString> &title, const std::optional<QString> &icon,
                          std::function<void()> action)
{
    m_actionTitle = title;
    m_actionIcon = icon;
    m_action = std::move(action);
}

QString KitSelect::currentTitle() const
{
    return KitOption::currentTitle(m_options, m_selection);
}

// Without a fixed width this is the title plus 26: two gaps of 6, a spacer of 4 and the chevron's
// 10. A title 60 wide gives 86, of which paintEvent leaves 66 for the text. A fixed width is taken
// as it is, and a longer title is elided.
qreal KitSelect::rowWidth() const
{
    if (m_width)
        return *m_width;
    const QFontMetricsF metrics(titleFont(QFont::Medium));
    return metrics.horizontalAdvance(currentTitle()) + 2 * kSpacing + kMinSpacer + kChevronSide;
}

QSize KitSelect::sizeHint() const
{
    return QSize(qCeil(rowWidth()) + 2 * KitChipStyle::kPaddingH, KitChipStyle::kHeight);
}

void KitSelect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    if (!isEnabled())
        painter.setOpacity(0.5);
    KitChipStyle::paint(painter, QRectF(rect()), dark);
    const QRectF row
        = QRectF(rect()).adjusted(KitChipStyle::kPaddingH, 0, -KitChipStyle::kPaddingH, 0);
    const QRectF chevron(row.right() - kChevronSide, row.center().y() - kChevronSide / 2.0,
                         kChevronSide, kChevronSide);
    const QRectF text(row.left(), row.top(), chevron.left() - kSpacing - kMinSpacer - row.left(),
                      row.height());
    painter.setFont(titleFont(QFont::Medium));
    painter.setPen(KitColors::primary(dark));
    const QString title
        = QFontMetricsF(painter.font()).elidedText(currentTitle(), Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    KitSymbols::draw(painter, QStringLiteral("chevron.up.chevron.down"), chevron, 11,
                     KitColors::secondary(dark));
    if (hasFocus())
        painter.setPen(QPen(KitColors::withOpacity(KitColors::accent(dark), 0.6), 2));
    // The pen, 2 wide, is centred on a rectangle inset by 1, so the ring stays inside the widget
    // instead of being cut at its edge. The radius shrinks by the same 1 to follow the chip's
    // corners.
    if (hasFocus())
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), KitChipStyle::kRadius - 1,
                                KitChipStyle::kRadius - 1);
}

void KitSelect::toggle()
{
    setOpen(!m_open);
}

// Asking for the present state does nothing. On closing, the hide callback is dropped as well,
// which leaves the last line here to emit openChanged for this path.
void KitSelect::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    if (open) {
        showPopup();
    } else if (m_popup) {
        m_popup->onHide = nullptr;
        m_popup->close();
    }
    emit openChanged(open);
}

// The rows are looked up among the popup's children at each call, so no stored row pointers can
// outlive the popup.
QList<KitSelectRow *> KitSelect::rows() const
{
    QList<KitSelectRow *> result;
    if (!m_popup)
        return result;
    for (KitSelectRow *row : m_popup->findChildren<KitSelectRow *>()) {
        if (row->kind() == KitSelectRow::Kind::Option)
            result.append(row);
    }
    return result;
}

KitSelectRow *KitSelect::actionRow() const
{
    if (!m_popup)
        return nullptr;
    for (KitSelectRow *row : m_popup->findChildren<KitSelectRow *>()) {
        if (row->kind() == KitSelectRow::Kind::Action)
            return row;
    }
    return nullptr;
}

void KitSelect::showPopup()
{
    auto *popup = new KitPopup(this);
    m_popup = popup;
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    const int minimumWidth = KitOption::rowMinimumWidth(m_width);
    for (const KitOption &option : m_options) {
        auto *row = new KitSelectRow(KitSelectRow::Kind::Option, option.title,
                                     QStringLiteral("checkmark"), option.value == m_selection,
                                     minimumWidth, popup);
        // The lambda keeps its own copy, because option refers into m_options, which setOptions
        // may replace while the list is open.
        const QVariant value = option.value;
        connect(row, &QAbstractButton::clicked, this, [this, value] { choose(value); });
        column->addWidget(row);
    }
    // Relies on showsActionRow being false without a title, as m_actionTitle is dereferenced below
    // with no further check.
    if (KitOption::showsActionRow(m_actionTitle, bool(m_action))) {
        column->addSpacing(3);
        auto *divider = new QFrame(popup);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        // HexArgb keeps the alpha in the colour's name; the default format drops it and would give
        // a line at full strength.
        divider->setStyleSheet(
            QStringLiteral("background: %1; border: none;")
                .arg(KitColors::withOpacity(KitColors::primary(KitColors::isDark(this)), 0.12)
                         .name(QColor::HexArgb)));
        column->addWidget(divider);
        column->addSpacing(3);
        auto *row = new KitSelectRow(KitSelectRow::Kind::Action, *m_actionTitle,
                                     m_actionIcon.value_or(QString()), false, minimumWidth, popup);
        connect(row, &QAbstractButton::clicked, this, &KitSelect::runAction);
        column->addWidget(row);
    }
    // Covers a hide that setOpen did not start, when m_open is still true. It changes the state
    // directly, since setOpen would try to close a popup that is already hiding.
    popup->onHide = [this] {
        if (m_open) {
            m_open = false;
            emit openChanged(false);
        }
    };
    popup->showBelowOwner();
}

// selectionChanged comes before openChanged, so a listener to the first still finds isOpen true.
// Picking the value already selected just closes the list.
void KitSelect::choose(const QVariant &value)
{
    setSelection(value);
    setOpen(false);
}

// The list is closed before the action starts, so whatever the action opens does not compete with
// it. The test is needed because setAction may have cleared the action since the row was built.
void KitSelect::runAction()
{
    setOpen(false);
    if (m_action)
        m_action();
}

KitSelectRow::KitSelectRow(Kind kind, const QString &title, const QString &symbol, bool checked,
                           int minimumWidth, QWidget *parent)
    : QAbstractButton(parent),
      m_kind(kind),
      m_title(title),
      m_symbol(symbol),
      m_checked(checked),
      m_minimumWidth(minimumWidth)
{
    // The title is painted by hand and not set as the button's text, so assistive tools get it
    // from here.
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
}

// An option asks for its title plus 59: padding 20, gap and spacer 20, and 19 for the checkmark,
// reserved even when unticked so that rows line up. A title 80 wide gives 139, and paintEvent
// leaves it 88. An action row adds the 19 only for a symbol, which stands on its left.
QSize KitSelectRow::sizeHint() const
{
    const QFontMetricsF metrics(titleFont(m_kind == Kind::Action ? QFont::Medium : QFont::Normal));
    qreal width
        = 2 * kRowPaddingH + metrics.horizontalAdvance(m_title) + kRowSpacing + kRowMinSpacer;
    if (m_kind == Kind::Option)
        width += kRowSpacing + kCheckSide;
    else if (!m_symbol.isEmpty())
        width += kCheckSide + kRowSpacing;
    return QSize(qMax(m_minimumWidth, qCeil(width)), kRowHeight);
}

void KitSelectRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QColor color
        = m_kind == Kind::Action ? KitColors::accent(dark) : KitColors::primary(dark);
    if (isDown())
        painter.setOpacity(0.7);
    QRectF content = QRectF(rect()).adjusted(kRowPaddingH, 0, -kRowPaddingH, 0);
    if (m_kind == Kind::Action && !m_symbol.isEmpty()) {
        const QRectF icon(content.left(), content.center().y() - kCheckSide / 2.0, kCheckSide,
                          kCheckSide);
        KitSymbols::draw(painter, m_symbol, icon, kCheckSide, color);
        content.setLeft(icon.right() + kRowSpacing);
    }
    QRectF text = content;
    if (m_kind == Kind::Option) {
        const QRectF check(content.right() - kCheckSide, content.center().y() - kCheckSide / 2.0,
                           kCheckSide, kCheckSide);
        // This is the row's own flag, fixed when the list was built, not the checked state of
        // QAbstractButton.
        if (m_checked)
            KitSymbols::draw(painter, m_symbol, check, kCheckSide, color);
        text.setRight(check.left() - kRowSpacing - kRowMinSpacer);
    }
    painter.setFont(titleFont(m_kind == Kind::Action ? QFont::Medium : QFont::Normal));
    painter.setPen(color);
    painter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(painter.font()).elidedText(m_title, Qt::ElideRight, text.width()));
}

} // namespace vantorel
