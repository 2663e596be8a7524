#pragma once

#include <QWidget>

class QPushButton;

namespace vantorel {

class ChatToneLabel;

// The line under an answer whose turn failed: why, in one plain line, and what to do about
// it: Retry, and the set-up when a key or an address is at fault.
class ChatFailureRow : public QWidget
{
    Q_OBJECT
public:
    explicit ChatFailureRow(QWidget *parent = nullptr);

    // line is outside text (a provider's or the network's words) and shows as plain text.
    void setFailure(const QString &line, bool offersRetry, bool offersSetup);

    QString text() const;
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *setupButton() const { return m_setup; }

Q_SIGNALS:
    void retryRequested();
    void setupRequested();

private:
    ChatToneLabel *m_label;
    QPushButton *m_retry;
    QPushButton *m_setup;
};

} // namespace vantorel
