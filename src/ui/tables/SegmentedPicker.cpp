/*
 * Draws a row of exclusive segments and turns clicks and arrow keys into picks. A QButtonGroup
 * holds the choice, and each button's id is its item's position, so ids and indexes are
 * interchangeable throughout. Clicks and pick() both change the group's checked button, and the
 * idToggled handler reports that as picked(). setCurrentIndex() goes through the same group but
 * raises m_applying, which silences the report. The picker paints the shared frame and the focus
 * border, while the segments on top paint their own fill and label.
 */
#include "SegmentedPicker.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace vantorel {

namespace {

// One segment: its label on the accent colour when chosen, on nothing otherwise.
class Segment : public QToolButton
{
public:
    explicit Segment(const QString &text, QWidget *parent) : QToolButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(KitFonts::system(KitFonts::kBody));
    }

    // A segment showing a symbol instead of its text (the text stays as its accessible name).
    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        setAccessibleName(text());
        // The width hint depends on whether a symbol is set, so the layout has to measure the
        // segment again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The hint adds 12 pixels on each side: a symbol segment is 14 + 24 = 38 pixels wide
        // whatever its text.
        const int width = m_symbol.isEmpty() ? metrics.horizontalAdvance(text()) : kSymbolPixels;
        return {width + 24, metrics.height() + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        QColor textColor = KitColors::primary(dark);
        if (isChecked()) {
            // The segments cover the whole picker, so the fill is inset to leave an edge where the
            // picker's border shows from beneath.
            KitPainting::roundedRect(painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5,
                                     KitColors::accent(dark));
            textColor = Qt::white;
        } else if (underMouse()) {
            KitPainting::roundedRect(painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5,
                                     KitColors::separator(dark));
        }
        // Tested after the checked state, so a disabled segment that is chosen loses its white
        // label too.
        if (!isEnabled())
            textColor = KitColors::tertiary(dark);
        if (!m_symbol.isEmpty()) {
            KitSymbols::draw(painter, m_symbol, QRectF(rect()), kSymbolPixels, textColor);
            return;
        }
        painter.setPen(textColor);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr int kSymbolPixels = 14;
    QString m_symbol;
};

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList &items, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto *segment = new Segment(items[i], this);
        m_group->addButton(segment, i);
        layout->addWidget(segment);
    }
    // A change of choice toggles two segments, the old one off and the new one on. Only the one
    // going on is reported, and not while setCurrentIndex() is at work.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !m_applying)
            emit picked(id);
    });
}

int SegmentedPicker::currentIndex() const
{
    // The group answers -1 when no segment is checked.
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == currentIndex())
        return;
    m_applying = true;
    // An index without a button, such as -1, falls to the other branch and clears the choice.
    if (QAbstractButton *target = m_group->button(index)) {
        target->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group never unchecks its last button by itself.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    m_applying = false;
    update();
}

void SegmentedPicker::setSymbol(int index, const QString &symbol)
{
    // The constructor adds nothing but Segments to the group, which makes the cast valid. An index
    // out of range gives null and is ignored.
    if (auto *segment = static_cast<Segment *>(m_group->button(index)))
        segment->setSymbol(symbol);
}

QToolButton *SegmentedPicker::button(int index) const
{
    return static_cast<QToolButton *>(m_group->button(index));
}

int SegmentedPicker::count() const
{
    return int(m_group->buttons().size());
}

void SegmentedPicker::pick(int index)
{
    if (QAbstractButton *target = m_group->button(index); target && !target->isChecked())
        target->setChecked(true); // reported through idToggled
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    const int current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Left:
        // With nothing chosen, either arrow picks the first segment. At the ends the index is
        // clamped: with three segments and 2 chosen, Right gives qMin(2, 3) = 2, which pick()
        // ignores as already checked.
        pick(current < 0 ? 0 : qMax(0, current - 1));
        return;
    case Qt::Key_Right:
        pick(current < 0 ? 0 : qMin(count() - 1, current + 1));
        return;
    default:
        // Other keys go to the base class, which leaves them to the parent widgets.
        QWidget::keyPressEvent(event);
    }
}

void SegmentedPicker::focusInEvent(QFocusEvent *event)
{
    // The border's colour and width follow the focus, so gaining or losing it needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void SegmentedPicker::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QColor fill = dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 13);
    const QColor border = hasFocus() ? KitColors::accent(dark) : KitColors::separator(dark);
    KitPainting::roundedRect(painter, QRectF(rect()), 6, fill, border, hasFocus() ? 2 : 1);
}

} // namespace vantorel
