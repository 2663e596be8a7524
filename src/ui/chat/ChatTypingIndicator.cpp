#include "ChatTypingIndicator.h"

#include "TypingDots.h"

#include <QHBoxLayout>

namespace vantorel {

ChatTypingIndicator::ChatTypingIndicator(QWidget *parent)
    : QWidget(parent), m_dots(new TypingDots(6, 5, this))
{
    setAccessibleName(QStringLiteral("Assistant is thinking"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(0);
    row->addWidget(m_dots, 0, Qt::AlignLeading | Qt::AlignVCenter);
    row->addStretch(1);
}

} // namespace vantorel
