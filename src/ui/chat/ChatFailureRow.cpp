/*
 * Lays out a failure text above its Retry and settings buttons. The row takes no action itself:
 * clicks go out as signals, and setFailure() decides the text and which buttons show.
 */
#include "ChatFailureRow.h"

#include "ChatToneLabel.h"

#include "ui/kit/KitFonts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The second character asks for the emoji form of the warning sign.
const QString kWarning = QStringLiteral("\u26A0\uFE0F ");

} // namespace

ChatFailureRow::ChatFailureRow(QWidget *parent)
    : QWidget(parent),
      m_label(new ChatToneLabel(ChatToneLabel::Tone::secondary,
                                KitFonts::system(KitFonts::kCallout), this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this)),
      m_setup(new QPushButton(QStringLiteral("Open AI Settings…"), this))
{
    setObjectName(QStringLiteral("ChatFailureRow"));
    // Maximum makes the height hint an upper limit, so the row takes no spare height from its
    // surroundings.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_label->setObjectName(QStringLiteral("ChatFailureText"));
    m_label->setSingleLine(false);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry->setObjectName(QStringLiteral("ChatRetry"));
    m_setup->setObjectName(QStringLiteral("ChatFailureSetup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_label);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_setup);
    // Takes up the spare width, so the buttons stay at the left even when one is hidden.
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_retry, &QPushButton::clicked, this, &ChatFailureRow::retryRequested);
    connect(m_setup, &QPushButton::clicked, this, &ChatFailureRow::setupRequested);
}

void ChatFailureRow::setFailure(const QString &line, bool offersRetry, bool offersSetup)
{
    m_label->setFullText(kWarning + line);
    // Both are set on each call, so a row that is used again keeps no button from the failure
    // before.
    m_retry->setVisible(offersRetry);
    m_setup->setVisible(offersSetup);
}

QString ChatFailureRow::text() const
{
    return m_label->text();
}

} // namespace vantorel
