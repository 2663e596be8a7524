#include "KitSheetParts.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitSymbolView.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantorel {

void KitCardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(
        shape, KitColors::withOpacity(KitColors::secondary(KitColors::isDark(this)), m_opacity));
}

QLabel *kitSecondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    label->setPalette(palette);
    return label;
}

QPushButton *kitSecondaryButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, KitColors::secondary(KitColors::isDark(parent)));
    button->setPalette(palette);
    return button;
}

QHBoxLayout *kitSheetHeader(const QString &title, QLabel *caption, QWidget *parent)
{
    auto *header = new QHBoxLayout;
    auto *label = new QLabel(title, parent);
    label->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    header->addWidget(label);
    header->addStretch(1);
    header->addWidget(caption);
    return header;
}

KitCardFrame *kitScrollingCard(QWidget *content, int maxHeight, QWidget *parent)
{
    auto *card = new KitCardFrame(0.06, parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(maxHeight);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return card;
}

KitEmptyState::KitEmptyState(const QString &symbol, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *icon = new KitSymbolView(symbol, 40, this);
    icon->setObjectName(QStringLiteral("KitEmptyStateSymbol"));
    icon->setTone(KitSymbolView::Tone::Secondary);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_text = kitSecondaryLabel(QString(), KitFonts::system(KitFonts::kBody), this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

void KitEmptyState::setTexts(const QString &title, const QString &text)
{
    m_title->setText(title);
    m_text->setText(text);
}

} // namespace vantorel
