#pragma once

#include "core/kit/FilledButtonStyle.h"
#include "core/kit/TintedButtonStyle.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QFont>
#include <QList>

namespace vantorel {

// A button drawn in one of the two kit button styles. Its label is a row of items (texts,
// symbols, a spinner) centred vertically; the style adds padding, background and veils, and
// a disabled secondary button fades to 0.4, a disabled primary one takes the kit's disabled
// colours.
class StyledButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { Primary, Secondary };

    struct Item
    {
        enum class Kind { Text, Symbol, Spinner };
        Kind kind = Kind::Text;
        QString text; // the text, or the symbol's name
        double points = 15;
        QFont::Weight weight = QFont::DemiBold;
        double opacity = 1;
    };

    explicit StyledButton(Look look, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setItems(const QList<Item> &items, int spacing);
    const QList<Item> &items() const { return m_items; }

    bool isHovering() const { return m_hovering; }
    FilledButtonStyle::HoverBody primaryBody() const;
    TintedButtonStyle::HoverBody secondaryBody() const;
    // The whole button's opacity in its current state.
    double drawnOpacity() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QSizeF itemSize(const Item &item) const;
    bool hasSpinner() const;
    void updateSpinnerTimer();

    Look m_look;
    QList<Item> m_items;
    int m_spacing = 10;
    bool m_hovering = false;
    int m_spinnerPhase = 0;
    QBasicTimer m_spinnerTimer;
};

} // namespace vantorel
