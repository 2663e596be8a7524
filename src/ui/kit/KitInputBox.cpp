/*
 * Puts a caption label above a line edit that sits on a faintly tinted rounded surface. The
 * constructor creates the three widgets without parents and the layouts adopt them, so they live
 * as long as this box. Label and edit take their colours from restyle(), which runs at the end of
 * construction and again when the palette or style changes. The surface stores no colour and works
 * its tint out anew at each paint.
 */
#include "KitInputBox.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

class Surface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor primary = KitColors::primary(KitColors::isDark(this));
        KitPainting::roundedRect(painter, QRectF(rect()), 10,
                                 KitColors::withOpacity(primary, 0.05));
    }
};

} // namespace

KitInputBox::KitInputBox(const QString &caption, QWidget *parent)
    : QWidget(parent), m_caption(new QLabel(caption)), m_surface(new Surface), m_edit(new QLineEdit)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(KitFonts::system(KitFonts::kCaption, QFont::Medium));
    column->addWidget(m_caption);

    auto *row = new QHBoxLayout(m_surface);
    row->setContentsMargins(12, 9, 12, 9);
    m_edit->setFrame(false);
    m_edit->setFont(KitFonts::system(KitFonts::kBody));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(m_edit);
    column->addWidget(m_surface);
    restyle();
}

void KitInputBox::changeEvent(QEvent *event)
{
    // restyle() sets palettes on the label and the edit only, not on this widget, so it does not
    // bring another palette change back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(event);
}

void KitInputBox::restyle()
{
    const bool dark = KitColors::isDark(this);
    QPalette caption = m_caption->palette();
    // All three groups are set, so the caption keeps one colour in inactive windows and when
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        caption.setColor(group, QPalette::WindowText, KitColors::secondary(dark));
    m_caption->setPalette(caption);

    QPalette edit = m_edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // A transparent base lets the painted surface show through the edit.
        edit.setColor(group, QPalette::Base, Qt::transparent);
        edit.setColor(group, QPalette::Text, KitColors::primary(dark));
        edit.setColor(group, QPalette::PlaceholderText,
                      KitColors::withOpacity(KitColors::secondary(dark), 0.7));
    }
    m_edit->setPalette(edit);
}

} // namespace vantorel
