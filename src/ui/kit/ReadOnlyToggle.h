#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace vantorel {

// The read-only / read & write switch of a connection: a chip that flips the flag on click.
class ReadOnlyToggle : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
public:
    explicit ReadOnlyToggle(bool readOnly, QWidget *parent = nullptr);

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    struct Look
    {
        QString symbol;
        QString text;
        QString help;
        QColor foreground;
        QColor fill;
        QColor border;
    };
    static Look look(bool readOnly, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void readOnlyChanged(bool readOnly);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void flip();

    bool m_readOnly;
    QVariantAnimation m_fade; // eases the colours across a flip
};

} // namespace vantorel
