#pragma once

#include <QWidget>

class QPainter;

namespace vantorel {

// The chip look of compact controls: 11 of side padding, 28 high, a faint rounded rectangle
// with a faint border. Wraps any content; a click anywhere on the chip reaches a content button.
class KitChipStyle : public QWidget
{
    Q_OBJECT
public:
    explicit KitChipStyle(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

    static constexpr int kPaddingH = 11;
    static constexpr int kHeight = 28;
    static constexpr qreal kRadius = 8;
    static void paint(QPainter &painter, const QRectF &rect, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace vantorel
