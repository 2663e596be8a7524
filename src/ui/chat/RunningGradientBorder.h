#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

namespace vantorel {

// A rounded outline around another widget with a soft band of one colour running endlessly
// round it, clockwise. It lies over its target as a sibling, follows the target's geometry and
// lets every click through. The band stands still while the border is hidden. A step of the
// turn repaints only the stretch of the ring the band left and reached, at most once a frame
// of kFrameMs, so the target under it is repainted there and nowhere else.
class RunningGradientBorder : public QWidget
{
    Q_OBJECT
public:
    RunningGradientBorder(QWidget *target, const QColor &color, double cornerRadius,
                          double lineWidth, double speed);

    // The outline the ring's stroke is centred on.
    struct Ring
    {
        QRectF rect;
        double corner = 0;
    };

    // Seconds one turn takes: 360 / max(speed, 1), speed being degrees per second.
    static double turnSeconds(double speed);
    // The bounds inset by half the line, with the corner that keeps the outer edge on
    // cornerRadius; nothing while the inset rect cannot hold its corners.
    static std::optional<Ring> ring(const QRectF &bounds, double cornerRadius, double lineWidth);

    void setColor(const QColor &color);
    void setCornerRadius(double cornerRadius);
    void setLineWidth(double lineWidth);
    // The same speed keeps the band where it is; another one starts the turn again from 12
    // o'clock with the new duration.
    void setSpeed(double speed);

    QColor color() const { return m_color; }
    double cornerRadius() const { return m_cornerRadius; }
    double lineWidth() const { return m_lineWidth; }
    double speed() const { return m_speed; }
    // Degrees the band has turned clockwise from its start.
    double angle() const { return m_angle; }
    bool isRunning() const;
    QVariantAnimation *turn() const { return m_turn; }
    // The band lies on the ring from its angle to this many degrees further on, clear elsewhere.
    static constexpr double kBandDegrees = 0.42 * 360;
    // The least time between two repaints of the turn.
    static constexpr int kFrameMs = 33;

    // The ring, not the inside it surrounds.
    QRegion ringRegion() const;
    // What the band covers anywhere while it turns clockwise from one angle to another: what a
    // step of the turn repaints.
    QRegion bandRegion(double fromAngle, double toAngle) const;
    // The angle the band was last painted at; it lags angle() by less than a frame.
    double paintedAngle() const { return m_paintedAngle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow();
    void setTurnDuration();
    // A piece of the ring with the arc it spans, in degrees clockwise from 12 o'clock.
    struct Tile
    {
        QRect rect;
        double from;
        double to;
    };
    struct TileKey
    {
        QSize size;
        double cornerRadius = -1;
        double lineWidth = -1;
        bool operator==(const TileKey &) const = default;
    };
    const std::vector<Tile> &tiles() const;
    void step(double angle);
    void ensureRingMask();

    QPointer<QWidget> m_target;
    QColor m_color;
    double m_cornerRadius;
    double m_lineWidth;
    double m_speed;
    double m_angle = 0;
    double m_paintedAngle = 0;
    QVariantAnimation *m_turn;
    // The ring's coverage, white, stroked once per size and look; each paint only tints it.
    QImage m_ringMask;
    // Where a paint tints the mask before it goes on screen; only the repainted part is touched.
    QImage m_frame;
    mutable TileKey m_tileKey;
    mutable std::vector<Tile> m_tiles;
};

} // namespace vantorel
