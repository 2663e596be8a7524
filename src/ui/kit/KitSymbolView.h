#pragma once

#include <QColor>
#include <QWidget>

namespace vantorel {

// A named symbol drawn centred in its frame in one colour.
class KitSymbolView : public QWidget
{
    Q_OBJECT
public:
    explicit KitSymbolView(const QString &symbol, int pixels, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return QSize(m_pixels, m_pixels); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixels;
    QColor m_color = Qt::black;
};

} // namespace vantorel
