#pragma once

#include "TypingIndicator.h"

namespace vantorel {

// The full-size chat's typing indicator: the same dots, less padded than the pane's.
class ChatTypingIndicator : public TypingIndicator
{
    Q_OBJECT
public:
    explicit ChatTypingIndicator(QWidget *parent = nullptr);
};

} // namespace vantorel
