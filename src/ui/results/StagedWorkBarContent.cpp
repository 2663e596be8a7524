/*
 * Builds the row for staged edits or deletes: symbol, summary, stretch, cancel and confirm. The
 * kind is fixed at construction and picks the wording in setCount, while setTint colours the
 * symbol and the confirm button. No button is connected here, so the host wires both and calls
 * setCount whenever the staged work changes.
 */
#include "StagedWorkBarContent.h"

#include "core/results/StagedWorkText.h"
#include "ui/kit/KitSymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vantorel {

namespace {

// Scales the button's own font by 0.9, so a 10 point font becomes 9 points.
QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(false);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

} // namespace

StagedWorkBarContent::StagedWorkBarContent(Kind kind, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_symbol = new KitSymbolView(symbol, 14, this);
    row->addWidget(m_symbol);
    m_summary = new QLabel(this);
    QFont callout = m_summary->font();
    callout.setWeight(QFont::Medium);
    m_summary->setFont(callout);
    row->addWidget(m_summary);
    row->addStretch(1);
    m_cancel = smallButton(StagedWorkText::cancelLabel(), this);
    row->addWidget(m_cancel);
    // Has no text until the first setCount, and neither does the summary.
    m_confirm = smallButton(QString(), this);
    m_confirm->setDefault(true);
    row->addWidget(m_confirm);
}

// Sets the summary and the confirm label from one count so that they agree: with Kind::deletes and
// 2, both deletesSummary and deleteLabel get 2.
void StagedWorkBarContent::setCount(qsizetype count)
{
    const bool deletes = m_kind == Kind::deletes;
    m_summary->setText(deletes ? StagedWorkText::deletesSummary(count)
                               : StagedWorkText::editsSummary(count));
    m_confirm->setText(deletes ? StagedWorkText::deleteLabel(count)
                               : StagedWorkText::saveLabel(count));
}

void StagedWorkBarContent::setTint(const QColor &tint)
{
    m_symbol->setColor(tint);
    QPalette palette = m_confirm->palette();
    palette.setColor(QPalette::Button, tint);
    // White is fixed for the label whatever the theme, so the tint has to be dark enough to read
    // it on.
    palette.setColor(QPalette::ButtonText, Qt::white);
    m_confirm->setPalette(palette);
}

} // namespace vantorel
