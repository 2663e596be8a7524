/*
 * Lays out the row for the pulsing dots; the public constructor supplies the default padding and
 * the protected one builds the row.
 */
#include "TypingIndicator.h"

#include "TypingDots.h"

#include <QHBoxLayout>

namespace vantorel {

TypingIndicator::TypingIndicator(QWidget *parent) : TypingIndicator(QMargins(12, 9, 12, 9), parent)
{ }

TypingIndicator::TypingIndicator(const QMargins &padding, QWidget *parent)
    : QWidget(parent), m_dots(new TypingDots(6, 5, this))
{
    setAccessibleName(QStringLiteral("Assistant is thinking"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(0);
    row->addWidget(m_dots, 0, Qt::AlignLeading | Qt::AlignVCenter);
    // The stretch takes the spare width, so the dots stay at their own size.
    row->addStretch(1);
}

} // namespace vantorel
