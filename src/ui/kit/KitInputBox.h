#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace vantorel {

// The input surface of the kit's fields: a borderless line edit padded 12 × 9 on a faint
// rounded rectangle, under a small secondary caption.
class KitInputBox : public QWidget
{
    Q_OBJECT
public:
    explicit KitInputBox(const QString &caption, QWidget *parent = nullptr);

    QLabel *caption() const { return m_caption; }
    QLineEdit *lineEdit() const { return m_edit; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_caption;
    QWidget *m_surface;
    QLineEdit *m_edit;
};

} // namespace vantorel
