#pragma once

#include <QString>

class QWidget;

namespace vantorel {

class ChatToneLabel;

// The model's reasoning as both chat views show it: as given, monospaced caption, secondary,
// across the full width.
ChatToneLabel *chatReasoningText(const QString &reasoning, QWidget *parent = nullptr);

// The symbol and text of the action that opens the assistant set-up; callers choose the font,
// colour and background.
struct ProviderSetupLabel
{
    QString symbol;
    QString text;
};
ProviderSetupLabel configureProviderLabel();

} // namespace vantorel
