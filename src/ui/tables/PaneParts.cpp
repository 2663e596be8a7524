/*
 * Draws and styles small controls: coloured text, tinted symbols, a capsule-shaped label and a
 * status line. The status line picks its colours for light or dark mode at the moment a message is
 * shown. It reuses one icon and one text label for both kinds of message, so each kind has to set
 * whatever the other one changed.
 */
#include "PaneParts.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace vantorel {

namespace PaneParts {

QColor systemRed(bool dark)
{
    return dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Works on a copy of the widget's palette, so its other colours stay. All three groups are
    // set, or the text would change colour in an inactive window or a disabled label.
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel *symbolLabel(const QString &symbol, int pixels, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KitSymbols::tinted(symbol, pixels, color, parent->devicePixelRatioF()));
    return label;
}

QToolButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFont(KitFonts::system(KitFonts::kCaption + 1));
    return button;
}

StyledButton::Item buttonItem(const QString &title, bool busy)
{
    StyledButton::Item item;
    item.points = KitFonts::kCaption + 2;
    // A busy item carries no text, so a button that must keep its width has to be sized with the
    // title first.
    if (busy)
        item.kind = StyledButton::Item::Kind::Spinner;
    else
        item.text = title;
    return item;
}

} // namespace PaneParts

CapsuleLabel::CapsuleLabel(const QString &text, QColor fill, QWidget *parent)
    : QLabel(text, parent), m_fill(fill)
{
    setContentsMargins(6, 1, 6, 1);
}

void CapsuleLabel::setFill(QColor fill)
{
    m_fill = fill;
    update();
}

void CapsuleLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the height as the radius makes the ends fully round: a label 16 high gets a radius of
    // 8.
    KitPainting::roundedRect(painter, QRectF(rect()), height() / 2.0, m_fill);
    // Ended before QLabel paints the text on top, since a widget takes only one active painter at
    // a time.
    painter.end();
    QLabel::paintEvent(event);
}

PaneStatusLine::PaneStatusLine(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    m_icon->setAlignment(Qt::AlignTop);
    m_text->setFont(KitFonts::system(KitFonts::kCaption + 1));
    line->addWidget(m_icon);
    line->addWidget(m_text, 1);
    hide();
}

void PaneStatusLine::showToast(const QString &text)
{
    const bool dark = KitColors::isDark(this);
    m_icon->setPixmap(KitSymbols::tinted(QStringLiteral("checkmark.circle.fill"), 12,
                                         KitColors::systemGreen(dark), devicePixelRatioF()));
    KitText::setPlainText(m_text, text);
    // Undoes the wrapping, height limit and tooltip that an earlier showError may have left on
    // this label.
    m_text->setWordWrap(false);
    m_text->setMaximumHeight(QWIDGETSIZE_MAX);
    m_text->setToolTip(QString());
    PaneParts::setTextColor(m_text, KitColors::systemGreen(dark));
    show();
}

void PaneStatusLine::showError(const QString &message)
{
    const bool dark = KitColors::isDark(this);
    m_icon->setPixmap(KitSymbols::tinted(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                         PaneParts::systemRed(dark), devicePixelRatioF()));
    // Two lines at most; the tooltip holds the whole message.
    m_text->setWordWrap(true);
    // With a line spacing of 15, for example, the label is capped at a height of 30.
    m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * 2);
    KitText::setPlainText(m_text, message);
    m_text->setToolTip(KitText::toolTip(message));
    PaneParts::setTextColor(m_text, PaneParts::systemRed(dark));
    show();
}

void PaneStatusLine::clear()
{
    m_text->clear();
    m_text->setToolTip(QString());
    hide();
}

} // namespace vantorel
