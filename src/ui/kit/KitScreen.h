#pragma once

#include <QWidget>

class QLabel;

namespace vantorel {

// A screen frame: a large light title, an explanatory message and the content below. Title
// and message wrap and grow in height rather than truncate.
class KitScreen : public QWidget
{
    Q_OBJECT
public:
    KitScreen(const QString &title, const QString &message, QWidget *content,
              QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *content() const { return m_content; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_title;
    QLabel *m_message;
    QWidget *m_content;
};

} // namespace vantorel
