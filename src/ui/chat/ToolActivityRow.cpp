/*
 * Shows one tool call as a row: a mark for its state, a label and, after a failure, the message.
 * The parts are made once; setActivity() stores the call and showState() derives what is visible
 * from it through ChatBubbleRules. A palette change runs showState() again, because the done
 * mark's colour depends on the light or dark scheme.
 */
#include "ToolActivityRow.h"

#include "ChatToneLabel.h"

#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbolView.h"

#include <QEvent>
#include <QHBoxLayout>

namespace vantorel {

namespace {

constexpr int kMarkPixels = 12;

} // namespace

using ChatBubbleRules::ToolRowState;

ToolActivityRow::ToolActivityRow(QWidget *parent)
    : QWidget(parent),
      m_spinner(new KitBusyIndicator(kMarkPixels, this)),
      m_doneMark(new KitSymbolView(QStringLiteral("checkmark.circle.fill"), kMarkPixels, this)),
      m_failedMark(new KitSymbolView(QStringLiteral("exclamationmark.circle"), kMarkPixels, this)),
      m_label(new ChatToneLabel(ChatToneLabel::Tone::secondary,
                                KitFonts::system(KitFonts::kCaption), this)),
      m_failure(new ChatToneLabel(ChatToneLabel::Tone::tertiary,
                                  KitFonts::system(KitFonts::kCaption), this))
{
    setObjectName(QStringLiteral("ChatToolRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_doneMark, 0, Qt::AlignVCenter);
    row->addWidget(m_failedMark, 0, Qt::AlignVCenter);
    m_failedMark->setTone(KitSymbolView::Tone::Secondary);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_failure->setSingleLine(true);
    // The one part with a stretch factor above zero, so the message gets the width that the marks
    // and the label leave.
    row->addWidget(m_failure, 1, Qt::AlignVCenter);
    row->addStretch(0);
}

void ToolActivityRow::setActivity(const ToolActivity &activity)
{
    // An unchanged activity is skipped, but the first is shown whatever it holds: it could equal
    // the default-made m_activity, and m_shown tells the two cases apart.
    if (m_shown && activity == m_activity)
        return;
    m_activity = activity;
    m_shown = true;
    showState();
}

ToolRowState ToolActivityRow::state() const { return ChatBubbleRules::toolRowState(m_activity); }

void ToolActivityRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Before the first activity there is nothing to recolour.
    if (event->type() == QEvent::PaletteChange && m_shown)
        showState();
}

void ToolActivityRow::showState()
{
    // Each mark is set on every call, shown or hidden, so none is left over from the state before.
    const ToolRowState now = state();
    const bool dark = KitColors::isDark(this);
    m_spinner->setVisible(now == ToolRowState::running);
    m_doneMark->setVisible(now == ToolRowState::done);
    m_doneMark->setColor(KitColors::systemGreen(dark));
    m_failedMark->setVisible(now == ToolRowState::failed);
    m_label->setFullText(ChatBubbleRules::toolActivityLabel(m_activity.name));
    m_failure->setVisible(now == ToolRowState::failed);
    // A call without a message gives an empty text, which also clears that of an earlier activity.
    m_failure->setFullText(m_activity.failure.value_or(QString()));
}

} // namespace vantorel
