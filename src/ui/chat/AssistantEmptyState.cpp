/*
 * Lays out the title row and the wrapped explanation of an empty chat and keeps their colours in
 * step with the light or dark look. The constructor builds the children first and colours them
 * last, because applyColors uses the symbol and the description. Later palette changes come back
 * to applyColors through changeEvent.
 */
#include "AssistantEmptyState.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

} // namespace

AssistantEmptyState::AssistantEmptyState(QWidget *parent) : QWidget(parent)
{
    const QFont titleFont = KitFonts::system(KitFonts::kCallout, QFont::Bold);
    // As tall as a line of the title: the drawing keeps a margin inside its square.
    m_symbol
        = new KitSymbolView(QStringLiteral("sparkles"), QFontMetrics(titleFont).height(), this);
    m_title = plainLabel(QStringLiteral("Ask your database"), titleFont, this);
    m_description = plainLabel(QStringLiteral("Describe what you want in natural language. The "
                                              "assistant sees this connection's schema."),
                               KitFonts::system(KitFonts::kCaption), this);
    m_description->setWordWrap(true);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(m_symbol);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(titleRow);
    column->addWidget(m_description);
    column->addStretch(1);
    applyColors();
}

// Whether the look is dark is read again on every call, so one method serves the first colouring
// and the later changes. The title is left with the palette it inherits.
void AssistantEmptyState::applyColors()
{
    const bool dark = KitColors::isDark(this);
    m_symbol->setColor(KitColors::primary(dark));
    // Starting from the label's own palette keeps its other roles as they are.
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, KitColors::secondary(dark));
    m_description->setPalette(secondary);
}

void AssistantEmptyState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyColors sets a palette on the child label, not on this widget, so it does not bring this
    // event back here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace vantorel
