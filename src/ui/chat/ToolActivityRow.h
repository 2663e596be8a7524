#pragma once

#include "core/ai/ToolActivity.h"
#include "core/chat/ChatBubbleRules.h"

#include <QWidget>

namespace vantorel {

class ChatToneLabel;
class KitBusyIndicator;
class KitSymbolView;

// The status row of one tool call: a spinner while it runs, a green check when done, a
// warning mark and the failure on one line when it failed.
class ToolActivityRow : public QWidget
{
    Q_OBJECT
public:
    explicit ToolActivityRow(QWidget *parent = nullptr);

    void setActivity(const ToolActivity &activity);
    const ToolActivity &activity() const { return m_activity; }
    ChatBubbleRules::ToolRowState state() const;

    ChatToneLabel *label() const { return m_label; }
    ChatToneLabel *failure() const { return m_failure; }
    // The green check of a finished call and the mark of a failed one.
    KitSymbolView *doneMark() const { return m_doneMark; }
    KitSymbolView *failedMark() const { return m_failedMark; }
    KitBusyIndicator *spinner() const { return m_spinner; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showState();

    ToolActivity m_activity;
    bool m_shown = false;
    KitBusyIndicator *m_spinner;
    KitSymbolView *m_doneMark;
    KitSymbolView *m_failedMark;
    ChatToneLabel *m_label;
    ChatToneLabel *m_failure;
};

} // namespace vantorel
