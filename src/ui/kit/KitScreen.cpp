/*
 * Stacks a large title, a message and an optional content widget in one column. Both labels come
 * from wrappingLabel(), which makes them plain text that wraps. Their colours are set by
 * restyle(), once at construction and again on each palette change.
 */
#include "KitScreen.h"

#include "KitColors.h"
#include "KitFonts.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

namespace {
QLabel *wrappingLabel(const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true); // grows in height instead of truncating
    label->setSizePolicy(policy);
    label->setWordWrap(true);
    return label;
}
} // namespace

KitScreen::KitScreen(const QString &title, const QString &message, QWidget *content,
                     QWidget *parent)
    : QWidget(parent),
      m_title(wrappingLabel(title, KitFonts::system(28, QFont::Light))),
      m_message(wrappingLabel(message, KitFonts::system(KitFonts::kTitle3))),
      m_content(content)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(m_title);
    column->addWidget(m_message);
    // Content may be null, and the column then holds just the labels. Otherwise the layout makes
    // it a child of this screen, which deletes it in the end.
    if (m_content)
        column->addWidget(m_content);
    // The stretch takes up spare height, keeping the blocks together at the top.
    column->addStretch(1);
    restyle();
}

void KitScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void KitScreen::restyle()
{
    const bool dark = KitColors::isDark(this);
    const auto paint = [](QLabel *label, const QColor &color) {
        QPalette p = label->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::WindowText, color);
        label->setPalette(p);
    };
    paint(m_title, KitColors::primary(dark));
    paint(m_message, KitColors::secondary(dark));
}

} // namespace vantorel
