#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace vantorel {

// The dress of the workspace's card: a rounded fill, a thin inner border and a soft shadow.
// Made for a card widget, it lies behind it as its sibling and follows its geometry and
// visibility, reaching past the card by the shadow's margins; it clips the card to the rounded
// shape and lays the border over the card's content.
class CardChrome : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 16;
    static constexpr qreal shadowRadius = 18;
    static constexpr QPointF shadowOffset {0, 8};

    struct Colors
    {
        QColor fill;
        QColor border;
        QColor shadow;
    };
    static Colors colors(bool dark);
    // How far the shadow reaches past each edge of the card.
    static QMargins shadowMargins();

    explicit CardChrome(QWidget *card);

    QWidget *card() const { return m_card; }
    QWidget *borderOverlay() const { return m_border; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void restyle();

    QPointer<QWidget> m_card;
    QWidget *m_border;
};

} // namespace vantorel
