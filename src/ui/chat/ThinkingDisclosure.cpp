/*
 * Keeps its own copy of the reasoning and hands it to the label only while the disclosure is open.
 * setReasoning() takes the whole text so far on each call; setOpen() fills the label on opening,
 * which catches up with whatever arrived while it was closed.
 */
#include "ThinkingDisclosure.h"

#include "ChatSharedLabels.h"
#include "ChatToneLabel.h"
#include "SQLCardParts.h"

#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

ThinkingDisclosure::ThinkingDisclosure(QWidget *parent)
    : QWidget(parent),
      m_toggle(SQLCardParts::borderlessButton(QStringLiteral("Thinking"), QString(),
                                              KitFonts::kCaption, this)),
      m_text(chatReasoningText(QString(), this))
{
    setObjectName(QStringLiteral("ChatThinking"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(m_toggle, 0, Qt::AlignLeading);
    stack->addWidget(m_text);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    // Sets the first chevron and hides the text; m_open is already false.
    setOpen(false);
}

void ThinkingDisclosure::setReasoning(const QString &reasoning)
{
    // A share of the message's text would make its next piece copy it whole.
    const qsizetype has = m_reasoning.size();
    // If the kept text is a prefix, only the tail is added: with "ab" kept, "abcd" appends "cd".
    // The size test comes first because first() must not reach past the end.
    if (reasoning.size() >= has && QStringView(reasoning).first(has) == m_reasoning)
        m_reasoning.append(QStringView(reasoning).sliced(has));
    else
        m_reasoning = QString(reasoning.constData(), reasoning.size());
    if (m_open)
        m_text->setFullText(m_reasoning);
}

void ThinkingDisclosure::setOpen(bool open)
{
    m_open = open;
    if (open)
        m_text->setFullText(m_reasoning);
    m_toggle->setIcon(
        KitSymbols::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_text->setVisible(open);
}

} // namespace vantorel
