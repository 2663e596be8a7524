/*
 * Tests the backing and shadow that CardChrome draws around a card, by two means. An event filter
 * records which regions the chrome is asked to repaint, and grabs of the window give the pixels
 * that really reached the screen. Each test builds its own small window with one card on it and
 * waits until it is exposed and painted before it measures. Shadow is recognised by brightness: a
 * pixel darker than the window's background belongs to it, one equal to the background does not.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "ui/kit/KitStyle.h"
#include "ui/workspace/CardChrome.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScreen>

using namespace vantorel;

namespace {

// Notes the regions a widget is asked to paint.
class PaintLog : public QObject
{
public:
    // Must be installed before the window is shown to catch the first paint. Qt drops the filter
    // by itself when this object is destroyed.
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }

    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

// A window with a card on it, away from the window's edges, and content filling the card.
struct Stage
{
    QWidget window;
    // Card and content are deleted through their parents, the window and the card.
    QWidget *card = new QWidget(&window);
    QWidget *content = new QWidget(card);
    CardChrome *chrome = nullptr;

    // Within the 640 by 440 window this leaves 80 pixels on the left, 60 above, 140 on the right
    // and 120 below, room enough for the shadow and for samples beyond it. QRect's last pixels are
    // inside the rectangle: right() is 499 and bottom() is 319.
    static constexpr QRect cardGeometry {80, 60, 420, 260};

    Stage()
    {
        window.resize(640, 440);
        card->setGeometry(cardGeometry);
        content->setGeometry(card->rect());
        chrome = new CardChrome(card);
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // What the window really shows, as its last flush left it.
    QImage onScreen() const
    {
        // RGB32 makes the pixels opaque, so they can be compared directly with QColor::rgb(). The
        // tests index the image with window coordinates, which presumes one image pixel per
        // logical pixel.
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Reads the palette in force now, so the scheme has to be applied before this is called.
    QRgb background() const { return window.palette().color(QPalette::Window).rgb(); }
};

// One brightness from 0 to 255, so that "darker" is a plain comparison whatever the tint.
int grey(QRgb pixel)
{
    return qGray(pixel);
}

} // namespace

class UiCardChromeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every data row, so a dark row does not colour the next one.
    void cleanup() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }

    // A caret, a hover or an animation inside the card repaints only that spot: the card's
    // backing and shadow are never drawn again as a whole for it.
    void aRepaintInsideTheCardStaysInItsSpot_data()
    {
        QTest::addColumn<QRect>("spot");
        // Spots are in the content's coordinates; the content covers the card exactly, so the
        // card's corner is 0, 0.
        QTest::newRow("a caret in the middle") << QRect(200, 120, 2, 16);
        QTest::newRow("by the rounded corner") << QRect(0, 0, 24, 24);
        QTest::newRow("along the bottom edge") << QRect(40, 250, 300, 10);
        QTest::newRow("the whole content") << QRect(0, 0, 420, 260);
    }

    void aRepaintInsideTheCardStaysInItsSpot()
    {
        QFETCH(QRect, spot);
        Stage stage;
        PaintLog chrome(stage.chrome);
        PaintLog content(stage.content);
        QVERIFY(stage.show());
        // Both widgets must have painted once, and the events still queued are handled, before the
        // logs are emptied. Otherwise a leftover full paint from showing the window would be
        // blamed on the spot.
        QTRY_VERIFY(!chrome.regions.isEmpty() && !content.regions.isEmpty());
        QCoreApplication::processEvents();
        chrome.regions.clear();
        content.regions.clear();

        stage.content->update(spot);
        QTRY_VERIFY(!content.regions.isEmpty());
        // Gives a paint of the chrome that comes after the content's the chance to be logged. No
        // paint of the chrome at all passes too.
        QCoreApplication::processEvents();
        // Moves the spot from the card's coordinates to the chrome's. If the chrome began 20
        // pixels left of the card, a spot at x 200 would become x 220.
        const QRegion allowed = QRegion(spot).translated(stage.card->pos() - stage.chrome->pos());
        // What remains after subtracting the allowed region is paint outside the spot, so it must
        // be empty.
        for (const QRegion &painted : std::as_const(chrome.regions))
            QVERIFY2((painted - allowed).isEmpty(),
                     qPrintable(QStringLiteral("the chrome painted %1 for a spot of %2")
                                    .arg(painted.boundingRect().width())
                                    .arg(spot.width())));
    }

    // The card's fill shows inside it, its shadow just outside, mostly under the card, and
    // nothing further away; the rounded corners show what lies behind.
    void theShadowLiesAroundTheCard_data() { test::addSchemeRows(); }

    void theShadowLiesAroundTheCard()
    {
        const bool dark = test::applySchemeRow();
        Stage stage;
        QVERIFY(stage.show());
        const QRect card = Stage::cardGeometry;
        const int middle = card.center().x();
        const QRgb fill = CardChrome::colors(dark).fill.rgb();
        QImage shown;
        // Every retry grabs the screen anew, and the last grab stays in shown, so all checks below
        // look at one and the same image.
        QTRY_COMPARE((shown = stage.onScreen()).pixel(card.center()), fill);
        const QRgb background = stage.background();
        const int behind = grey(background);

        const QPoint below(middle, card.bottom() + 4);
        const QPoint beside(card.right() + 3, card.center().y());
        // The margin of 2 demands a visible shadow, not a rounding difference. Beside the card any
        // darkening will do, but it must be weaker than below.
        QVERIFY2(grey(shown.pixel(below)) < behind - 2,
                 qPrintable(
                     QStringLiteral("below: %1 on %2").arg(grey(shown.pixel(below))).arg(behind)));
        QVERIFY(grey(shown.pixel(beside)) < behind);
        QVERIFY(grey(shown.pixel(beside)) > grey(shown.pixel(below)));
        // Beyond the blur's reach.
        for (const QPoint far :
             {QPoint(middle, card.bottom() + 40), QPoint(middle, card.top() - 14),
              QPoint(card.left() - 30, card.center().y()),
              QPoint(card.right() + 30, card.center().y())})
            QCOMPARE(shown.pixel(far), background);
        // The corner pixel of the card's rectangle lies outside the rounding, so it must not have
        // the fill.
        QVERIFY(shown.pixel(card.topLeft()) != fill);
    }

    // Moved, resized or hidden, the card takes its shadow along: none is left where it was.
    void aCardLeavesNoShadowBehind_data()
    {
        QTest::addColumn<QRect>("goesTo");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QPoint>("wasShadow");
        const QRect was = Stage::cardGeometry;
        // Four pixels under the card, at y 323, where the first position casts its shadow. Moving
        // up by 40 puts the card's bottom at 279, which leaves this point 44 pixels below it and
        // out of the blur's reach.
        const QPoint underBottom(was.center().x(), was.bottom() + 4);
        QTest::newRow("moved up") << was.translated(0, -40) << false << underBottom;
        QTest::newRow("made shorter") << was.adjusted(0, 0, 0, -100) << false << underBottom;
        QTest::newRow("made narrower")
            << was.adjusted(0, 0, -120, 0) << false << QPoint(was.right() + 3, was.center().y());
        // The geometry is not used in this row, as the card is hidden instead of moved.
        QTest::newRow("hidden") << was << true << underBottom;
    }

    void aCardLeavesNoShadowBehind()
    {
        QFETCH(QRect, goesTo);
        QFETCH(bool, hidden);
        QFETCH(QPoint, wasShadow);
        Stage stage;
        QVERIFY(stage.show());
        const QRgb background = stage.background();
        // The shadow must first be seen at the point; without that, finding the background there
        // later would prove nothing.
        QTRY_VERIFY(grey(stage.onScreen().pixel(wasShadow)) < grey(background));

        if (hidden)
            stage.card->hide();
        else
            stage.card->setGeometry(goesTo);
        // Retried, because the change reaches the screen some time after the call.
        QTRY_COMPARE(stage.onScreen().pixel(wasShadow), background);
        const QImage shown = stage.onScreen();
        if (hidden) {
            QCOMPARE(shown.pixel(Stage::cardGeometry.center()), background);
            return;
        }
        // The shadow must also have arrived at the new place, so that a chrome which simply
        // stopped drawing does not pass.
        const QPoint newBottom(goesTo.center().x(), goesTo.bottom() + 4);
        QVERIFY(grey(shown.pixel(newBottom)) < grey(background) - 2);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiCardChromeTest)
#include "tst_ui_card_chrome.moc"
