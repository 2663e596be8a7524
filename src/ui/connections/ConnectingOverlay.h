#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace vantorel {

class Connection;
class RunningGradientBorder;

// Covers the home while a connection opens: the home blurred behind a wash of the
// connection's colour, and a panel with its name, a turning border as the only sign of
// progress, and Cancel (Escape). Nothing beneath it can be clicked.
class ConnectingOverlay : public QWidget
{
    Q_OBJECT
public:
    ConnectingOverlay(Connection &connection, std::function<void()> onCancel,
                      QWidget *parent = nullptr);

    Connection *connection() const;
    QWidget *panel() const { return m_panel; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *nameLabel() const { return m_name; }
    QPushButton *cancelButton() const { return m_cancel; }
    RunningGradientBorder *border() const { return m_border; }
    QColor swatch() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cancel();

    QPointer<Connection> m_connection;
    std::function<void()> m_onCancel;
    QWidget *m_panel;
    QLabel *m_title;
    QLabel *m_name;
    QPushButton *m_cancel;
    RunningGradientBorder *m_border;
};

} // namespace vantorel
