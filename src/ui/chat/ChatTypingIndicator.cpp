/*
 * Passes the base class fixed margins: 4 left and right, 6 top and bottom.
 */
#include "ChatTypingIndicator.h"

namespace vantorel {

ChatTypingIndicator::ChatTypingIndicator(QWidget *parent)
    : TypingIndicator(QMargins(4, 6, 4, 6), parent)
{ }

} // namespace vantorel
