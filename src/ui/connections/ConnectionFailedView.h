#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace vantorel {

class Connection;
class StyledButton;

// The screen shown over the home when a connection failed to open: a warning badge, the
// connection's name, the message in full, and Retry (Return), Edit Connection and Back.
class ConnectionFailedView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMessageWidth = 440;

    ConnectionFailedView(Connection &connection, const QString &message,
                         std::function<void()> onRetry, std::function<void()> onEdit,
                         std::function<void()> onBack, QWidget *parent = nullptr);

    Connection *connection() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *nameLabel() const { return m_name; }
    // The message as drawn: wrapped at words, or anywhere inside a word too long for a line.
    QWidget *messageView() const { return m_message; }
    QString message() const;
    QStringList messageLines() const;
    StyledButton *retryButton() const { return m_retry; }
    StyledButton *editButton() const { return m_edit; }
    QPushButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<Connection> m_connection;
    std::function<void()> m_onRetry;
    QLabel *m_title;
    QLabel *m_name;
    QWidget *m_message;
    StyledButton *m_retry;
    StyledButton *m_edit;
    QPushButton *m_back;
};

} // namespace vantorel
