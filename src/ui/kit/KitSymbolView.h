#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace vantorel {

// A named symbol drawn centred in its frame in one colour: the colour given, else a tone of
// the widget's palette read when drawn, so it follows a change between light and dark.
class KitSymbolView : public QWidget
{
    Q_OBJECT
public:
    enum class Tone { Text, Secondary };

    explicit KitSymbolView(const QString &symbol, int pixels, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    // The colour the symbol is drawn in now.
    QColor color() const;
    void setColor(const QColor &color);
    void setTone(Tone tone);

    QSize sizeHint() const override { return QSize(m_pixels, m_pixels); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixels;
    std::optional<QColor> m_color;
    Tone m_tone = Tone::Text;
};

} // namespace vantorel
