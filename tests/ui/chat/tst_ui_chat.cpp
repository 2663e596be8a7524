/*
 * Tests the chat's small animated and feedback widgets: the gradient band running round a
 * composer, the typing dots, the click-to-copy badge, the empty state and the typing indicator.
 * Time is mostly set by hand, through an animation's current time or through held-back hide
 * callbacks, so the results do not hang on the clock. Geometry is checked by rendering a widget
 * alone into a clear image and measuring its pixels, while PaintLog shows which areas a step
 * repainted. Angles are handled as clockwise turns from 12 o'clock throughout, as fractions in the
 * pixel helpers and as degrees in the border's own calls.
 */
#include "fixtures/PaintLog.h"
#include "fixtures/TestSupport.h"

#include "core/chat/TypingDotState.h"
#include "ui/chat/AssistantEmptyState.h"
#include "ui/chat/ClickToCopy.h"
#include "ui/chat/RunningGradientBorder.h"
#include "ui/chat/TypingDots.h"
#include "ui/chat/TypingIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbolView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QtMath>

#include <functional>

using namespace vantorel;
using vantorel::test::PaintLog;

namespace {

// Fraction of a clockwise turn from 12 o'clock at which `point` lies seen from `centre`.
double turnFromTwelve(const QPointF &point, const QPointF &centre)
{
    // The arguments are swapped against the usual atan2(y, x), and y is flipped because it grows
    // downwards, so 0 points up and the angle grows clockwise. A point straight right of the
    // centre gives 0.25; one straight left gives -0.25, which the next line turns into 0.75.
    const double turn = std::atan2(point.x() - centre.x(), centre.y() - point.y()) / (2 * M_PI);
    return turn < 0 ? turn + 1 : turn;
}

// Whether `turn` lies on the clockwise arc from `from` to `to`, all fractions of a turn.
bool onArc(double turn, double from, double to)
{
    // Adding 2 keeps fmod away from negative operands, whose sign it would keep, and lets an arc
    // cross 12 o'clock. From 0.98 to 0.02 the span is 0.04: a turn of 0.01 lies 0.03 past the
    // start and is inside, while 0.5 lies 0.52 past it and is outside.
    const double span = std::fmod(to - from + 2, 1.0);
    return std::fmod(turn - from + 2, 1.0) <= span;
}

// What the ring shows: where its most opaque pixel is, and every pixel that is not clear.
struct BandScan
{
    // Stays at -1 when no pixel is painted, a value that no real direction can have.
    double brightestTurn = -1;
    int brightestAlpha = 0;
    QColor brightestColor;
    QList<QPoint> painted;
};

BandScan scanBand(const QImage &rendered)
{
    // Straight alpha, so a half-clear pixel's channels can be compared with the colour the band
    // was given.
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    BandScan scan;
    double sumX = 0;
    double sumY = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            scan.painted.append(QPoint(x, y));
            // A new maximum discards the directions summed for dimmer pixels. The test below then
            // holds for this pixel too, so it becomes the first of the new sum.
            if (pixel.alpha() > scan.brightestAlpha) {
                scan.brightestAlpha = pixel.alpha();
                scan.brightestColor = pixel;
                sumX = sumY = 0;
            }
            if (pixel.alpha() == scan.brightestAlpha) {
                // The direction of every equally bright pixel, averaged as a vector.
                const double turn = turnFromTwelve(QPointF(x + 0.5, y + 0.5), centre);
                // Averaging the fractions themselves would fail around 12 o'clock, where 0.99 and
                // 0.01 would average to 0.5, the opposite side. As vectors they add up to a
                // direction straight up.
                sumX += std::sin(turn * 2 * M_PI);
                sumY += std::cos(turn * 2 * M_PI);
            }
        }
    }
    // The sum points along the mean direction, and its length does not matter to the angle. Its y
    // is negated to go back to image coordinates, where up is negative.
    if (scan.brightestAlpha > 0)
        scan.brightestTurn = turnFromTwelve(centre + QPointF(sumX, -sumY), centre);
    return scan;
}

QImage renderAlone(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background and the children, so whatever is not
    // clear in the image was painted by the widget itself.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// A surface painted white, as the composer's is.
class WhiteSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// A target inside a window with an input at its middle, and the border lying over it.
struct BorderFixture
{
    // The input keeps 28 pixels clear of the target's edges, well inside a ring 2 wide, so a
    // repaint reaching it means too much was updated. The border starts with radius 24, line width
    // 2 and 70 degrees a second, values that later tests rely on when they set the same speed
    // again.
    explicit BorderFixture(const QSize &size = QSize(200, 120))
    {
        window.resize(280, 200);
        target = new WhiteSurface(&window);
        target->setGeometry(QRect(QPoint(40, 40), size));
        input = new WhiteSurface(target);
        input->setGeometry(QRect(QPoint(), size).adjusted(28, 28, -28, -28));
        border = new RunningGradientBorder(target, QColor(0, 122, 255), 24, 2, 70);
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Delivers the repaints asked for so far, and nothing else that is due.
    static void paintNow() { QCoreApplication::sendPostedEvents(); }

    QWidget window;
    // The target and the input belong to the window's widget tree and go with it; these pointers
    // only borrow them.
    QWidget *target;
    QWidget *input;
    RunningGradientBorder *border;
};

// The ring's pixel at that many degrees clockwise from 12 o'clock, on its edge strips.
QPoint ringPixel(const RunningGradientBorder &border, double degrees)
{
    const QPointF centre = QRectF(border.rect()).center();
    const double radians = qDegreesToRadians(degrees);
    const QPointF direction(std::sin(radians), -std::cos(radians));
    // Out from the centre to the edge, then one pixel in.
    const double reach
        = std::min(std::abs(centre.x() / direction.x()), std::abs(centre.y() / direction.y()));
    // The ray leaves the centre and meets the nearer of a vertical and a horizontal edge, hence
    // the smaller quotient; at 12 o'clock the horizontal one is infinite and loses. On a 200 by
    // 120 border, 90 degrees reaches x = 200, which the clamp pulls in to 198 so that the pixel
    // lies on the ring.
    const QPointF edge = centre + direction * reach;
    return QPoint(std::clamp(int(edge.x()), 1, border.width() - 2),
                  std::clamp(int(edge.y()), 1, border.height() - 2));
}

// A widget that keeps the positions it was pressed at.
class PressRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The position is in this widget's own coordinates, so a test has to map the window point
        // before comparing.
        presses.append(event->position().toPoint());
    }
};

// A copying widget with room below it, where another widget lies under its badge. Hides are
// held until the test runs them, and announcements are kept.
struct CopyFixture
{
    explicit CopyFixture(const QString &text = QStringLiteral("select 1"), int hideAfterMs = 1000)
    {
        window.resize(300, 200);
        below = new PressRecorder(&window);
        // The host below ends at y = 80, exactly where this widget starts, so a badge hanging past
        // the host's edge lies over it.
        below->setGeometry(0, 80, 300, 120);
        host = new QWidget(&window);
        host->setGeometry(20, 20, 200, 60);
        copier = new ClickToCopy(host, text, ClickToCopyTiming {hideAfterMs, 0, 0});
        // The wait is replaced by a queue: the requested time is noted and the hide is kept until
        // a test calls it. The lambdas hold this, so the fixture must stay at the address where it
        // was built.
        copier->setDelay([this](int ms, std::function<void()> then) {
            delays.append(ms);
            pendingHides.append(std::move(then));
        });
        copier->setAnnouncer([this](const QString &text) { announced.append(text); });
        // A known text on the clipboard lets a test tell that nothing was copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    void click(const QPoint &at = QPoint(10, 10))
    {
        QTest::mouseClick(host, Qt::LeftButton, {}, at);
    }

    void send(QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // Sent straight to the host even when the point lies outside it, much as a pressed widget
        // keeps getting the mouse. The held argument is the button state after the event: the
        // button itself on a press, none on a release.
        QMouseEvent event(type, QPointF(at), QPointF(host->mapToGlobal(at)), button, held, {});
        QCoreApplication::sendEvent(host, &event);
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    QWidget window;
    PressRecorder *below;
    QWidget *host;
    ClickToCopy *copier;
    QList<int> delays;
    QList<std::function<void()>> pendingHides;
    QStringList announced;
};

} // namespace

class ChatIndicatorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Some tests switch to the dark scheme, and one ends in it, so each starts again from light.
    void init() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }

    void turnSeconds_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("seconds");
        QTest::newRow("70 degrees a second") << 70.0 << 360.0 / 70;
        // Speeds of 0 and below take as long as 1 degree a second, 360 seconds, so the duration is
        // never infinite or negative.
        QTest::newRow("1") << 1.0 << 360.0;
        QTest::newRow("0") << 0.0 << 360.0;
        QTest::newRow("negative") << -5.0 << 360.0;
    }

    void turnSeconds()
    {
        QFETCH(double, speed);
        QFETCH(double, seconds);
        QCOMPARE(RunningGradientBorder::turnSeconds(speed), seconds);
        BorderFixture f;
        f.border->setSpeed(speed);
        // The animation counts whole milliseconds: 360 / 70 seconds becomes 5143 ms, the length of
        // a turn in the tests below that keep the default speed.
        QCOMPARE(f.border->turn()->duration(), qRound(seconds * 1000));
    }

    void ringOutline_data()
    {
        QTest::addColumn<double>("cornerRadius");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<double>("corner");
        // The stroke is centred on the outline, so the corner shrinks by half the line: 24 - 1 =
        // 23. A radius of 0.5 with a line of 2 would give -0.5 and is held at 0.
        QTest::newRow("composer") << 24.0 << 2.0 << 23.0;
        QTest::newRow("docked composer") << 20.0 << 1.5 << 19.25;
        QTest::newRow("radius of half the line") << 1.0 << 2.0 << 0.0;
        QTest::newRow("radius under half the line") << 0.5 << 2.0 << 0.0;
        QTest::newRow("square") << 0.0 << 3.0 << 0.0;
    }

    void ringOutline()
    {
        QFETCH(double, cornerRadius);
        QFETCH(double, lineWidth);
        QFETCH(double, corner);
        const auto ring
            = RunningGradientBorder::ring(QRectF(0, 0, 200, 120), cornerRadius, lineWidth);
        QVERIFY(ring);
        QCOMPARE(ring->corner, corner);
        const double half = lineWidth / 2;
        // The outline is moved in by half the line on each side, so the stroke's outer edge meets
        // the widget's edge instead of being cut. For a line of 2 the rectangle is 198 by 118,
        // starting at (1, 1).
        QCOMPARE(ring->rect, QRectF(half, half, 200 - lineWidth, 120 - lineWidth));
    }

    void tooSmallForItsCornersDrawsNothing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("before layout") << QSize(0, 0);
        QTest::newRow("smaller than a corner") << QSize(10, 10);
        // Wide enough, but two corners of radius 24 need 48 pixels of height and there are only
        // 40.
        QTest::newRow("too low for two corners") << QSize(200, 40);
    }

    void tooSmallForItsCornersDrawsNothing()
    {
        QFETCH(QSize, size);
        BorderFixture f(size);
        // No outline is returned at all, so a caller has to check the result before using it.
        QVERIFY(!RunningGradientBorder::ring(QRectF(QPointF(), size), 24, 2));
        QVERIFY(f.show());
        f.target->resize(size);
        QCOMPARE(f.border->size(), size);
        f.border->repaint();
        // An empty size gives no image to scan; for it, getting through the repaint above is the
        // check.
        if (!size.isEmpty())
            QVERIFY(scanBand(renderAlone(*f.border)).painted.isEmpty());
    }

    // The band is brightest 0.18 of a clockwise turn from 12 o'clock and clear from 0.42 on,
    // and turns clockwise with the animation.
    void bandRunsClockwise_data()
    {
        QTest::addColumn<double>("turned");
        QTest::addColumn<QColor>("color");
        QTest::newRow("at the start") << 0.0 << QColor(0, 122, 255);
        QTest::newRow("a quarter on") << 0.25 << QColor(0, 122, 255);
        QTest::newRow("half way, another colour") << 0.5 << QColor(255, 59, 48);
    }

    void bandRunsClockwise()
    {
        QFETCH(double, turned);
        QFETCH(QColor, color);
        BorderFixture f(QSize(160, 160));
        f.border->setColor(color);
        QVariantAnimation *turn = f.border->turn();
        // The border is not shown here, so the time set is the time rendered. Cutting to whole
        // milliseconds costs under 0.1 degree: a quarter of 5143 is 1285.75, and 1285 gives about
        // 89.95 degrees.
        turn->setCurrentTime(int(turn->duration() * turned));
        QVERIFY(qAbs(f.border->angle() - 360 * turned) < 0.1);

        const BandScan scan = scanBand(renderAlone(*f.border));
        // Wrapped to one turn. Half a turn on, the brightest place is 0.68, and onArc allows 0.02
        // to either side of it.
        const double brightest = std::fmod(0.18 + turned, 1.0);
        QVERIFY2(onArc(scan.brightestTurn, brightest - 0.02, brightest + 0.02),
                 qPrintable(QString::number(scan.brightestTurn)));
        // The band is translucent even at its peak, about 140 of 255, so what lies under it shows
        // through.
        QVERIFY(qAbs(scan.brightestAlpha - 140) <= 8);
        // The band's colour, give or take the rounding of premultiplied pixels.
        QVERIFY(qAbs(scan.brightestColor.red() - color.red()) <= 3);
        QVERIFY(qAbs(scan.brightestColor.green() - color.green()) <= 3);
        QVERIFY(qAbs(scan.brightestColor.blue() - color.blue()) <= 3);
        const QPointF centre(80, 80);
        const QRegion ring = f.border->ringRegion();
        for (const QPoint &pixel : scan.painted) {
            const double at = turnFromTwelve(QPointF(pixel) + QPointF(0.5, 0.5), centre);
            // The clear arc is tested from 0.435 rather than 0.42 and stops at 0.995, leaving some
            // slack for pixels that straddle the band's two ends. Values past 1 are fine, since
            // onArc takes them round the turn.
            QVERIFY2(!onArc(at, 0.435 + turned, 0.995 + turned),
                     qPrintable(QStringLiteral("band pixel at %1 of the turn").arg(at)));
            QVERIFY(ring.contains(pixel));
        }
        // The region is hollow; if it were the full rectangle, the containment checks above would
        // prove little.
        QVERIFY(!ring.contains(QPoint(80, 80)));
    }

    void changedLooksRepaint()
    {
        BorderFixture f(QSize(160, 160));
        // The band lies over the top-right corner, outside the rounded one.
        const QPoint corner(158, 1);
        QImage image = renderAlone(*f.border).convertToFormat(QImage::Format_ARGB32);
        // With a radius of 24 the arc passes well inside this pixel, so it is clear at first.
        // Squaring the corner brings the line out to it, and the band covers this direction, 0.125
        // of a turn, without any animation.
        QCOMPARE(image.pixelColor(corner).alpha(), 0);
        const int thin = int(scanBand(image).painted.size());
        f.border->setCornerRadius(0);
        QCOMPARE(f.border->cornerRadius(), 0.0);
        image = renderAlone(*f.border).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(image.pixelColor(corner).alpha() > 0);
        // A wider line has to paint more pixels than the first image did, which shows that the
        // setter reaches the painting and not just the getter.
        f.border->setLineWidth(6);
        QCOMPARE(f.border->lineWidth(), 6.0);
        QVERIFY(scanBand(renderAlone(*f.border)).painted.size() > thin);
    }

    void sameSpeedKeepsTheTurn()
    {
        BorderFixture f;
        QVERIFY(f.show());
        QVariantAnimation *turn = f.border->turn();
        QVERIFY(f.border->isRunning());
        turn->setCurrentTime(4000);
        // The speed the fixture already set. Starting over here would make the band jump whenever
        // a caller repeats its settings.
        f.border->setSpeed(70);
        QCOMPARE(f.border->turn(), turn);
        QVERIFY(f.border->isRunning());
        QCOMPARE(turn->currentTime(), 4000);

        // A different speed starts the same animation object again from 0, now with 360 / 30 = 12
        // seconds for a turn. Pointers to it stay good.
        f.border->setSpeed(30);
        QCOMPARE(f.border->turn(), turn);
        QVERIFY(f.border->isRunning());
        QCOMPARE(turn->currentTime(), 0);
        QCOMPARE(f.border->angle(), 0.0);
        QCOMPARE(turn->duration(), 12000);
    }

    // A step of the turn repaints where the band was and where it is now, on the ring only:
    // not the rest of the ring, not the inside, not the input there. Steps under a frame wait.
    void stepsRepaintOnlyTheBand_data()
    {
        QTest::addColumn<int>("startMs");
        QTest::addColumn<int>("stepMs");
        QTest::newRow("a frame on from the start") << 0 << 40;
        QTest::newRow("from half way") << 2570 << 100;
        // 5080 + 120 is 5200, which wraps to 57 in a turn of 5143 ms, so the old band and the new
        // one lie on both sides of 12 o'clock.
        QTest::newRow("across 12 o'clock") << 5080 << 120;
        QTest::newRow("under a frame") << 1000 << RunningGradientBorder::kFrameMs - 10;
    }

    void stepsRepaintOnlyTheBand()
    {
        QFETCH(int, startMs);
        QFETCH(int, stepMs);
        BorderFixture f(QSize(360, 120));
        QVERIFY(f.show());
        QVariantAnimation *turn = f.border->turn();
        // Paused, so that the angle moves only when the test sets the time.
        turn->pause();
        turn->setCurrentTime(startMs);
        // The first paints of the shown window are flushed before the log starts, since otherwise
        // they would be counted as part of the step. The painted angle is read after them for the
        // same reason.
        QCoreApplication::processEvents();
        f.paintNow();
        const double from = f.border->paintedAngle();
        PaintLog log({f.border, f.target, f.input});

        turn->setCurrentTime((startMs + stepMs) % turn->duration());
        f.paintNow();
        // The angle moves on but no repaint is asked for, so paintedAngle() keeps the angle of the
        // last real paint. The next repaint must start from that one to clear the old band.
        if (stepMs < RunningGradientBorder::kFrameMs) {
            QCOMPARE(f.border->paintedAngle(), from);
            QVERIFY(log.painted(f.border).isEmpty());
            QVERIFY(log.painted(f.target).isEmpty());
            return;
        }
        const double to = f.border->angle();
        QCOMPARE(f.border->paintedAngle(), to);
        // Takes both angles, since the old band has to be wiped as well as the new one drawn.
        const QRegion band = f.border->bandRegion(from, to);
        QVERIFY(band.subtracted(f.border->ringRegion()).isEmpty());
        // Checked apart from the containment below, which an empty log would pass.
        QVERIFY(!log.painted(f.border).isEmpty());
        QVERIFY(log.painted(f.border).subtracted(band).isEmpty());
        // The target lies exactly under the border.
        QVERIFY(log.painted(f.target).subtracted(band).isEmpty());
        QVERIFY(log.painted(f.input).isEmpty());
        // Where the band starts and where it is brightest now are repainted; the ring a good
        // way past its end is not.
        QVERIFY(band.contains(ringPixel(*f.border, from + 3)));
        QVERIFY(band.contains(ringPixel(*f.border, to + 0.18 * 360)));
        QVERIFY(
            !band.contains(ringPixel(*f.border, to + RunningGradientBorder::kBandDegrees + 40)));
        // Just behind the band's old start, where nothing was drawn before or after the step.
        QVERIFY(!band.contains(ringPixel(*f.border, from - 40)));
    }

    // Painted a stretch at a time over a whole turn and more, the window shows what painting
    // it afresh shows: nothing of the band is left behind anywhere.
    void aTurnInStepsLeavesNothingBehind_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("stepMs");
        QTest::newRow("composer, frame steps")
            << QSize(220, 120) << RunningGradientBorder::kFrameMs;
        QTest::newRow("square, long steps") << QSize(160, 160) << 410;
    }

    void aTurnInStepsLeavesNothingBehind()
    {
        QFETCH(QSize, size);
        QFETCH(int, stepMs);
        BorderFixture f(size);
        QVERIFY(f.show());
        QVariantAnimation *turn = f.border->turn();
        turn->pause();
        int at = 0;
        // Goes on for a quarter turn past the full one, so the band also crosses places it painted
        // earlier. With 410 ms steps that is 16 steps, ending at 6560 ms.
        for (int step = 0; at < turn->duration() * 5 / 4; ++step) {
            at += stepMs;
            // Wrapped by hand, since a time past the duration would be held at the end of the
            // turn.
            turn->setCurrentTime(at % turn->duration());
            f.paintNow();
        }
        // Reads back what the partial repaints have left on the screen, whereas grab() below has
        // the widgets paint themselves anew. Both are brought to the same format so that pixels
        // can be compared directly.
        const QImage shown = f.window.screen()
                                 ->grabWindow(f.window.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage afresh = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), afresh.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != afresh.pixel(x, y);
        // Comparing the count rather than stopping at the first mismatch shows in a failure how
        // much was left behind.
        QCOMPARE(differing, 0);
    }

    void hiddenHoldsTheTurn_data()
    {
        QTest::addColumn<bool>("hideWindow");
        QTest::newRow("its target hidden") << false;
        QTest::newRow("its window hidden") << true;
    }

    void hiddenHoldsTheTurn()
    {
        QFETCH(bool, hideWindow);
        BorderFixture f;
        QVERIFY(f.show());
        QVariantAnimation *turn = f.border->turn();
        turn->setCurrentTime(2500);
        QWidget *hidden = hideWindow ? &f.window : f.target;
        // The border is never hidden directly: it has to notice when the target or the whole
        // window goes.
        hidden->hide();
        QVERIFY(!f.border->isVisible());
        // Paused rather than stopped, because stopping would lose the place in the turn that is
        // expected back below.
        QCOMPARE(turn->state(), QAbstractAnimation::Paused);
        QCOMPARE(turn->currentTime(), 2500);
        // A new speed while hidden waits for the border to come back.
        f.border->setSpeed(70);
        QCOMPARE(turn->state(), QAbstractAnimation::Paused);

        hidden->show();
        QVERIFY(f.border->isVisible());
        QCOMPARE(turn->state(), QAbstractAnimation::Running);
        QCOMPARE(turn->currentTime(), 2500);
        // Shown again while shown: it goes on, it does not start over.
        f.border->show();
        f.target->show();
        QCOMPARE(turn->currentTime(), 2500);
        QCOMPARE(f.border->geometry(), f.target->geometry());
        // The border lies over the whole target, so without this attribute it would take the
        // clicks meant for the input.
        QVERIFY(f.border->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void typingDotsLayout_data()
    {
        QTest::addColumn<double>("dotSize");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QList<double>>("centres");
        // Centres lie at half a dot plus whole steps of dot and spacing: 3, 3 + 11 and 3 + 22. The
        // width is 3 * 6 + 2 * 5 = 28, and fractions round up, so 22.5 in the next row becomes 23.
        // The height leaves a little more than the dot itself.
        QTest::newRow("indicator") << 6.0 << 5.0 << QSize(28, 8) << QList<double> {3, 14, 25};
        QTest::newRow("fractional, rounded up")
            << 5.5 << 3.0 << QSize(23, 7) << QList<double> {2.75, 11.25, 19.75};
        QTest::newRow("touching") << 4.0 << 0.0 << QSize(12, 5) << QList<double> {2, 6, 10};
    }

    void typingDotsLayout()
    {
        QFETCH(double, dotSize);
        QFETCH(double, spacing);
        QFETCH(QSize, hint);
        QFETCH(QList<double>, centres);
        TypingDots dots(dotSize, spacing);
        QCOMPARE(dots.sizeHint(), hint);
        // Extra width stays empty on the trailing side.
        dots.resize(120, 20);
        for (int index = 0; index < 3; ++index)
            QCOMPARE(dots.dotCentre(index), QPointF(centres[index], 10));
    }

    // Each dot is drawn at its centre with the opacity of its place in the pulse.
    void typingDotsPaintTheirPulse()
    {
        TypingDots dots(6, 5);
        dots.resize(dots.sizeHint());
        const double seconds = 0.4;
        // The dots are not shown, so the pulse stays at the moment set here, 400 ms, while the
        // pixels are compared.
        dots.pulse()->setCurrentTime(400);
        QVERIFY(qAbs(dots.pulseSeconds() - seconds) < 1e-3);
        const QImage image = renderAlone(dots).convertToFormat(QImage::Format_ARGB32);
        const int alpha = dots.dotColor().alpha();
        for (int index = 0; index < 3; ++index) {
            const QPoint centre = dots.dotCentre(index).toPoint();
            // The dot's colour has an alpha of its own, so the pulse's opacity is multiplied with
            // it rather than replacing it. The 4 levels of leeway cover rounding.
            const double expected = alpha * typingDotState(seconds, index).opacity;
            QVERIFY2(qAbs(image.pixelColor(centre).alpha() - expected) <= 4,
                     qPrintable(QString::number(image.pixelColor(centre).alpha())));
        }
        // The top right corner of the 28 by 8 widget lies outside the last dot, so nothing may
        // fill the background there.
        QCOMPARE(image.pixelColor(27, 0).alpha(), 0);
    }

    void typingDotsKeepTheirPulse()
    {
        QWidget window;
        auto *dots = new TypingDots(6, 5, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVariantAnimation *pulse = dots->pulse();
        QCOMPARE(pulse->state(), QAbstractAnimation::Running);
        pulse->setCurrentTime(900);
        // The metrics are the same as before, so the pulse must not begin again; compare the
        // change to 8 further down, which does restart it at 0.
        dots->setDotMetrics(6, 5);
        QCOMPARE(pulse->currentTime(), 900);

        window.hide();
        // Hiding holds the pulse and showing resumes it at the same time, as with the border's
        // turn.
        QCOMPARE(pulse->state(), QAbstractAnimation::Paused);
        window.show();
        QCOMPARE(pulse->state(), QAbstractAnimation::Running);
        QCOMPARE(pulse->currentTime(), 900);

        dots->setDotMetrics(8, 5);
        QCOMPARE(pulse->state(), QAbstractAnimation::Running);
        QCOMPARE(pulse->currentTime(), 0);
        // Three dots of 8 and two gaps of 5 make 34, so the hint follows the new metrics at once.
        QCOMPARE(dots->sizeHint(), QSize(34, 10));
    }

    void typingDotsFollowThePalette()
    {
        TypingDots dots;
        QCOMPARE(dots.dotColor(), KitColors::secondary(false));
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        // Polled, since the new palette may reach the widget only once events are handled. The
        // colour is taken from the current scheme, not fixed when the dots are made.
        QTRY_COMPARE(dots.dotColor(), KitColors::secondary(true));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        QTRY_COMPARE(dots.dotColor(), KitColors::secondary(false));
    }

    void copies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("click") << QStringLiteral("select * from orders") << false;
        QTest::newRow("menu item") << QStringLiteral("select * from orders") << true;
        QTest::newRow("empty text, click") << QString() << false;
        QTest::newRow("empty text, menu item") << QString() << true;
        QTest::newRow("lines and quotes") << QStringLiteral("a\n\"b\"\t'c'") << false;
    }

    void copies()
    {
        QFETCH(QString, text);
        QFETCH(bool, fromMenu);
        CopyFixture f(text);
        QVERIFY(f.show());
        QCOMPARE(f.host->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(f.host->contextMenuPolicy(), Qt::ActionsContextMenu);
        // Exactly one action, so that the host's context menu offers nothing but Copy.
        QCOMPARE(f.host->actions(), QList<QAction *> {f.copier->copyAction()});
        QCOMPARE(f.copier->copyAction()->text(), QStringLiteral("Copy"));
        QVERIFY(!f.copier->badge()->isVisible());

        // Both routes have to end in the same state: text on the clipboard, badge up and one hide
        // asked for.
        if (fromMenu)
            f.copier->copyAction()->trigger();
        else
            f.click();
        QCOMPARE(CopyFixture::clipboardText(), text);
        QVERIFY(f.copier->isCopiedShown());
        QVERIFY(f.copier->badge()->isVisible());
        // The fixture sets the other two timings to 0, so the badge is at full strength without
        // running an animation.
        QCOMPARE(f.copier->badgeOpacity(), 1.0);
        QCOMPARE(f.delays, QList<int> {1000});
    }

    void onlyAClickInPlaceCopies_data()
    {
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("button");
        // Still inside the host, which is 200 wide, but 50 pixels from the press: moving that far
        // turns the click into a drag. The next row ends at x = 250, outside the host.
        QTest::newRow("dragged") << QPoint(60, 12) << int(Qt::LeftButton);
        QTest::newRow("released outside") << QPoint(250, 12) << int(Qt::LeftButton);
        QTest::newRow("right button") << QPoint(10, 10) << int(Qt::RightButton);
        QTest::newRow("middle button") << QPoint(10, 10) << int(Qt::MiddleButton);
    }

    void onlyAClickInPlaceCopies()
    {
        QFETCH(QPoint, release);
        QFETCH(int, button);
        CopyFixture f;
        QVERIFY(f.show());
        const auto pressed = Qt::MouseButton(button);
        // Built from single events, because a plain mouse click presses and releases at one point.
        f.send(QEvent::MouseButtonPress, QPoint(10, 10), pressed, pressed);
        f.send(QEvent::MouseMove, release, Qt::NoButton, pressed);
        f.send(QEvent::MouseButtonRelease, release, pressed, Qt::NoButton);
        QCOMPARE(CopyFixture::clipboardText(), QStringLiteral("before"));
        QVERIFY(!f.copier->isCopiedShown());
        QVERIFY(!f.copier->badge()->isVisible());
        // A later click in place still copies.
        f.click(QPoint(190, 50));
        QCOMPARE(CopyFixture::clipboardText(), QStringLiteral("select 1"));
    }

    // Two copies in quick succession: the first one's hide finds a later copy and leaves the
    // badge up; the second one's takes it down.
    void badgeStaysUntilTheLatestCopysDelay()
    {
        CopyFixture f(QStringLiteral("select 1"), 40);
        QVERIFY(f.show());
        f.click();
        f.click();
        QCOMPARE(f.delays, (QList<int> {40, 40}));
        // Takes the oldest hide from the queue and runs it, in the order in which real timers
        // would fire.
        f.pendingHides.takeFirst()();
        QVERIFY(f.copier->isCopiedShown());
        QVERIFY(f.copier->badge()->isVisible());
        QCOMPARE(f.copier->badgeOpacity(), 1.0);
        // This hide belongs to the latest copy, so no later one keeps the badge up.
        f.pendingHides.takeFirst()();
        QVERIFY(!f.copier->isCopiedShown());
        QVERIFY(!f.copier->badge()->isVisible());

        // A copy after the badge went shows it again.
        f.copier->copyAction()->trigger();
        QVERIFY(f.copier->badge()->isVisible());
    }

    void badgeGoesAfterItsDelay()
    {
        QWidget window;
        auto *host = new QWidget(&window);
        host->setGeometry(10, 10, 100, 40);
        // No delay function is set here, so this covers the widget's own waiting, which the
        // fixture replaces elsewhere.
        auto *copier = new ClickToCopy(host, QStringLiteral("x"), ClickToCopyTiming {0, 0, 0});
        window.resize(200, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        copier->copy();
        // Even a delay of 0 has to wait for the event loop, so the badge is still up straight
        // after copy(). The polling below lets the hide run.
        QVERIFY(copier->badge()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!copier->badge()->isVisible(), 20000);
        QVERIFY(!copier->isCopiedShown());
    }

    void badgeHangsBelowAndLetsClicksThrough_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }

    void badgeHangsBelowAndLetsClicksThrough()
    {
        QFETCH(bool, rightToLeft);
        CopyFixture f;
        if (rightToLeft)
            f.host->setLayoutDirection(Qt::RightToLeft);
        QVERIFY(f.show());
        f.click();
        QWidget *badge = f.copier->badge();
        // A child of the window and not of the host, because the host would cut off the part that
        // hangs below it.
        QCOMPARE(badge->parentWidget(), &f.window);
        QCOMPARE(badge->size(), badge->sizeHint());
        // The host sits at y = 20 and is 60 high, so its lower edge is 80 and the badge ends
        // kBadgeDrop further down.
        QCOMPARE(badge->y() + badge->height(), 20 + 60 + ClickToCopy::kBadgeDrop);
        // The inset is measured from the trailing edge: the right one at 220, or the left one at
        // 20 when the layout runs right to left.
        if (rightToLeft)
            QCOMPARE(badge->x(), 20 + ClickToCopy::kBadgeInset);
        else
            QCOMPARE(badge->x() + badge->width(), 20 + 200 - ClickToCopy::kBadgeInset);

        // Where the badge is drawn, the widget under it takes the click.
        const QPoint onBadge = badge->geometry().center();
        // Makes sure the point really lies past the host, over the widget below; otherwise the
        // click test would prove nothing.
        QVERIFY(onBadge.y() > 80);
        QCOMPARE(f.window.childAt(onBadge), f.below);
        // Sent to the native window rather than to a widget, so that Qt's own hit testing picks
        // the receiver.
        QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, onBadge);
        QTRY_COMPARE(f.below->presses, QList<QPoint> {f.below->mapFrom(&f.window, onBadge)});

        // It follows its widget.
        f.host->move(30, 10);
        // The badge is not the host's child, so a move of the host does not carry it along by
        // itself; it has to be placed again.
        QCOMPARE(badge->y() + badge->height(), 10 + 60 + ClickToCopy::kBadgeDrop);
    }

    void announcesOnlyWithAnActiveWindow()
    {
        CopyFixture f;
        QVERIFY(f.show());
        // Without an active window the copy and the badge work as usual, and only the announcement
        // is left out.
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(!QApplication::activeWindow());
        f.click();
        QCOMPARE(CopyFixture::clipboardText(), QStringLiteral("select 1"));
        QVERIFY(f.copier->badge()->isVisible());
        QVERIFY(f.announced.isEmpty());

        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.click();
        QCOMPARE(f.announced, QStringList {QStringLiteral("Copied")});
    }

    // Without a stand-in the announcement is the name of a hidden label of the widget.
    void announcementIsAHiddenLabelsName()
    {
        QWidget window;
        auto *host = new QWidget(&window);
        auto *copier = new ClickToCopy(host, QStringLiteral("x"), ClickToCopyTiming {0, 0, 0});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Taken before the copy, so the one label found afterwards must have come from the
        // announcement. The window is active by now, which an announcement needs.
        QVERIFY(host->findChildren<QLabel *>().isEmpty());
        copier->copy();
        const auto labels = host->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.first()->isHidden());
        QCOMPARE(labels.first()->accessibleName(), QStringLiteral("Copied"));
    }

    void emptyStateAndTypingIndicator()
    {
        AssistantEmptyState empty;
        QCOMPARE(empty.titleLabel()->text(), QStringLiteral("Ask your database"));
        QCOMPARE(empty.titleLabel()->font().bold(), true);
        QCOMPARE(empty.titleLabel()->font().pointSizeF(),
                 KitFonts::system(KitFonts::kCallout).pointSizeF());
        QCOMPARE(empty.descriptionLabel()->text(),
                 QStringLiteral("Describe what you want in natural language. The assistant sees "
                                "this connection's schema."));
        QCOMPARE(empty.descriptionLabel()->palette().color(QPalette::WindowText),
                 KitColors::secondary(false));
        const auto symbols = empty.findChildren<KitSymbolView *>();
        QCOMPARE(symbols.size(), 1);
        QCOMPARE(symbols.first()->symbol(), QStringLiteral("sparkles"));
        // The description has to take its colour again when the scheme changes, not just when it
        // is made. The dark scheme stays on for the rest of this test.
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        QTRY_COMPARE(empty.descriptionLabel()->palette().color(QPalette::WindowText),
                     KitColors::secondary(true));

        TypingIndicator indicator;
        indicator.resize(300, indicator.sizeHint().height());
        indicator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&indicator));
        // The dots' own hint of 8 with 9 above and below, 26 in all; the geometry below starts at
        // y = 9 to match.
        QCOMPARE(indicator.sizeHint().height(), 9 + 8 + 9);
        QCOMPARE(indicator.dots()->geometry(), QRect(12, 9, 28, 8));
        QCOMPARE(indicator.dots()->dotSize(), 6.0);
        QCOMPARE(indicator.dots()->spacing(), 5.0);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&indicator);
        QVERIFY(accessible);
        // The dots carry no text, so this name is what a screen reader has to go on.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Assistant is thinking"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(ChatIndicatorsTest)
#include "tst_ui_chat.moc"
