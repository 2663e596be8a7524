// The kit's remembered drawing gives the pixels the plain QPainter calls give: a rounded rect
// blitted from its kept image or from the slices of a small one, a line of text drawn from its
// kept layout and an elided text read back from its cache, wherever and at whatever scale they
// are drawn.
#include "fixtures/TestSupport.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <functional>

using namespace vantorel;

namespace {

using Paint = std::function<void(QPainter &)>;

QImage painted(QSize size, qreal dpr, const Paint &paint, const QColor &background = Qt::white)
{
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so the painter scales logical coordinates to device pixels
    // by itself.
    image.setDevicePixelRatio(dpr);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// The largest difference of one colour channel between two images of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading the lines as QRgb relies on the 32-bit format that painted() chooses. The
        // channels are compared as stored, premultiplied by alpha.
        const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Takes the worst channel of the worst pixel rather than a sum or a mean, so one wrong
            // pixel is not averaged away. Equal images give 0.
            largest = std::max({largest, std::abs(qRed(left[x]) - qRed(right[x])),
                                std::abs(qGreen(left[x]) - qGreen(right[x])),
                                std::abs(qBlue(left[x]) - qBlue(right[x])),
                                std::abs(qAlpha(left[x]) - qAlpha(right[x]))});
        }
    }
    return largest;
}

// Turns the short names used in the data rows into fonts. Any name other than the first two gives
// the monospaced font, so a misspelt name would test that one without failing.
QFont fontNamed(const QString &name)
{
    if (name == QStringLiteral("name"))
        return KitFonts::system(12, QFont::DemiBold);
    if (name == QStringLiteral("caption"))
        return KitFonts::system(KitFonts::kCaption);
    return KitFonts::monospaced(KitFonts::kCaption);
}

} // namespace

// The painting tests draw a reference with the plain call and then the same shape or line with the
// kit's remembering call, under identical painter settings, and compare the two images. The
// elision test compares strings in the same way.
class tst_KitPainting : public QObject
{
    Q_OBJECT

private slots:
    void linesDrawAsDrawTextDoes_data();
    void linesDrawAsDrawTextDoes();
    void roundedRectsBlitAsTheyDraw_data();
    void roundedRectsBlitAsTheyDraw();
    void roundedRectsUnderOtherPaintersAreDrawn();
    void elidedTextsAreTheFontsOwn();
};

void tst_KitPainting::linesDrawAsDrawTextDoes_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    // Eleven texts in three fonts give 33 rows. Among them are accented letters, an ellipsis,
    // pairs that kerning may pull together, letter runs that may form ligatures, and leading and
    // trailing spaces, since each can move glyphs in a layout that is not built just as drawText
    // builds it.
    const QStringList texts {
        QStringLiteral("connection 12"),
        QStringLiteral("db-9.example.com:5432"),
        QStringLiteral("Ünïcode ßtraße"),
        QStringLiteral("connection 1234…"),
        QStringLiteral("AVAWAV fi ffl"),
        QStringLiteral("  spaced  out "),
        QStringLiteral("{[(|)]}@#$%^&*_+=~`"),
        // Laid out by drawText: fallback fonts, right to left, tabs.
        QStringLiteral("日本語テキスト"),
        QStringLiteral("مرحبا بالعالم"),
        QStringLiteral("a\tb"),
        QStringLiteral("x"),
    };
    for (const QString &font :
         {QStringLiteral("name"), QStringLiteral("caption"), QStringLiteral("monospaced")}) {
        for (const QString &text : texts)
            QTest::addRow("%s %s", qPrintable(font), qPrintable(text)) << font << text;
    }
}

void tst_KitPainting::linesDrawAsDrawTextDoes()
{
    QFETCH(QString, font);
    QFETCH(QString, text);
    const QFont shown = fontNamed(font);
    // The rect is at least as tall as the font. The extra height in the loop is what vertical
    // centring has to split: 7.5 moves the line down by 3.75, a position that falls between
    // pixels.
    const qreal height = QFontMetricsF(shown).height();
    // The pen is see-through on purpose: glyphs drawn twice or overlapping differently would come
    // out darker, which an opaque pen would hide.
    const QColor pen(20, 30, 200, 150);
    // Three scales, three positions and three heights make 27 combinations for each row, each
    // checked on two passes.
    for (const qreal dpr : {1.0, 2.0, 1.5}) {
        // The fractions land between device pixels. With the offset of 10, the second point is at
        // 10.5 and 22.25, which at scale 1.5 becomes 15.75 and 33.375, so the kept layout has to
        // round just as drawText does.
        for (const QPointF at : {QPointF(0, 0), QPointF(0.5, 12.25), QPointF(3.3, 7)}) {
            for (const qreal extra : {0.0, 33.0, 7.5}) {
                const QRectF rect(QPointF(10, 10) + at, QSizeF(300, height + extra));
                const auto with = [&](const Paint &draw) {
                    return painted(QSize(340, 100), dpr, [&](QPainter &painter) {
                        painter.setFont(shown);
                        painter.setPen(pen);
                        draw(painter);
                    });
                };
                // The reference is Qt's own drawText, computed afresh for each combination, so the
                // test holds on any machine whatever fonts it has.
                const QImage expected = with([&](QPainter &painter) {
                    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
                });
                // Twice: the first lays the line out, the second draws the kept layout.
                for (int pass = 0; pass < 2; ++pass) {
                    const QImage actual = with([&](QPainter &painter) {
                        KitPainting::leftAlignedLine(painter, rect, text);
                    });
                    // Exact equality, with no tolerance: both images come from text drawing with
                    // the same font, pen and target. The message names the combination that
                    // failed, as the data tag gives only font and text.
                    QVERIFY2(actual == expected,
                             qPrintable(QStringLiteral("dpr %1, at %2,%3, +%4")
                                            .arg(dpr)
                                            .arg(at.x())
                                            .arg(at.y())
                                            .arg(extra)));
                }
            }
        }
    }
}

void tst_KitPainting::roundedRectsBlitAsTheyDraw_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("stroke");
    QTest::addColumn<qreal>("strokeWidth");
    // At such a low alpha, 0.045 being about 11 of 255, a single rounding step is a visible share
    // of the colour, so mistakes in blending are easier to notice.
    const QColor faint = QColor::fromRgbF(0, 0, 0, 0.045f);
    const QColor border = QColor::fromRgbF(0, 0, 0, 0.07f);
    QTest::newRow("card") << QRectF(14, 14, 230, 58) << 14.0 << faint << border << 1.0;
    QTest::newRow("selected card") << QRectF(14, 14, 230, 58) << 14.0 << QColor(10, 132, 255, 26)
                                   << QColor(10, 132, 255) << 1.5;
    // The edges at 10.5 and 20.5 fall in the middle of a pixel at scale 1 and on whole pixels, 21
    // and 41, at scale 2. The transparent stroke of width 0 leaves the fill alone.
    QTest::newRow("half pixels") << QRectF(10.5, 20.5, 34, 34) << 9.52 << QColor(200, 40, 40, 41)
                                 << QColor(Qt::transparent) << 0.0;
    // These edges miss the pixel grid at each scale tested: 7.33 becomes 14.66 at 2 and 10.995 at
    // 1.5. The stroke is see-through over an opaque fill, so the way the two layers overlap
    // matters too.
    QTest::newRow("thirds") << QRectF(7.33, 3.67, 101.2, 40.9) << 6.0 << QColor(Qt::white)
                            << QColor(0, 0, 0, 90) << 2.0;
    QTest::newRow("shadow") << QRectF(11, 14, 236, 64) << 17.0 << QColor(0, 0, 0, 41)
                            << QColor(Qt::transparent) << 0.0;
    // The bottom edge is at 146, and moving it down by 40 in the test puts it at 186, past the 160
    // high canvas. This checks a blit that is cut off by the edge of the image.
    QTest::newRow("table card") << QRectF(4, 6, 280, 140) << 10.0 << QColor(0, 0, 0, 10)
                                << QColor(0, 0, 0, 26) << 1.0;
    // The grey card of a statement's result, as the dark scheme has it.
    QTest::newRow("result card") << QRectF(0, 0, 300, 160) << 10.0 << QColor(38, 38, 38)
                                 << QColor(255, 255, 255, 20) << 1.0;
    // With a radius of 14 the corners take 28 of the 29 pixels in height, which leaves a single
    // pixel of straight side between them, a tight case for slices.
    QTest::newRow("message bubble") << QRectF(20, 9, 61, 29) << 14.0 << QColor(10, 132, 255)
                                    << QColor(Qt::transparent) << 0.0;
}

void tst_KitPainting::roundedRectsBlitAsTheyDraw()
{
    QFETCH(QRectF, rect);
    QFETCH(qreal, radius);
    QFETCH(QColor, fill);
    QFETCH(QColor, stroke);
    QFETCH(qreal, strokeWidth);
    // Each row is checked at three scales and three offsets, on two passes and in two modes, which
    // makes 36 comparisons.
    for (const qreal dpr : {1.0, 2.0, 1.5}) {
        // The offsets change where the shape falls within a pixel. At scale 1.5 even the move by 3
        // becomes 4.5 device pixels, and 0.25 becomes 0.375, so an image kept for one such
        // position is not right for another.
        for (const QPointF moved : {QPointF(0, 0), QPointF(3, 40), QPointF(0.25, 0.75)}) {
            const auto with = [&](const Paint &draw) {
                // A dark background, so any blending difference shows.
                return painted(
                    QSize(300, 160), dpr,
                    [&](QPainter &painter) {
                        // The shape is moved through the painter's transform while the rect passed
                        // in stays the same, so the kept drawing has to take the transform into
                        // account and not just the rect.
                        painter.translate(moved);
                        draw(painter);
                    },
                    QColor(40, 44, 52));
            };
            const QImage expected = with([&](QPainter &painter) {
                KitPainting::roundedRect(painter, rect, radius, fill, stroke, strokeWidth);
            });
            // The second pass repeats the same calls, so that a drawing remembered from the first
            // is checked as well. The two modes alternate within a pass, so each also runs after
            // the other has drawn the same shape.
            for (int pass = 0; pass < 2; ++pass) {
                for (const bool sliced : {false, true}) {
                    const QImage actual = with([&](QPainter &painter) {
                        if (sliced)
                            KitPainting::slicedRoundedRect(painter, rect, radius, fill, stroke,
                                                           strokeWidth);
                        else
                            KitPainting::cachedRoundedRect(painter, rect, radius, fill, stroke,
                                                           strokeWidth);
                    });
                    // Blending the shape's own layers first may round a channel the other way.
                    QVERIFY2(largestDifference(actual, expected) <= 1,
                             qPrintable(QStringLiteral("%1, dpr %2, moved %3,%4: off by %5")
                                            .arg(sliced ? "sliced" : "whole")
                                            .arg(dpr)
                                            .arg(moved.x())
                                            .arg(moved.y())
                                            .arg(largestDifference(actual, expected))));
                }
            }
        }
    }
}

void tst_KitPainting::roundedRectsUnderOtherPaintersAreDrawn()
{
    // Rotated, see-through or blending otherwise, a blit would differ: these are drawn.
    const QRectF rect(40, 30, 120, 50);
    // Each entry puts a fresh painter into one state that copying a finished image would not
    // reproduce. The name doubles as the failure message.
    const QList<std::pair<const char *, Paint>> setups {
        {"rotated",
         [](QPainter &painter) {
             painter.rotate(7);
         }},
        {"sheared",
         [](QPainter &painter) {
             painter.shear(0.2, 0);
         }},
        {"half opacity",
         [](QPainter &painter) {
             // Drawn directly, fill and stroke are each faded by themselves. A kept image would be
             // faded once as a whole, which differs wherever the two overlap.
             painter.setOpacity(0.5);
         }},
        {"multiply",
         [](QPainter &painter) {
             // Multiply combines each layer with what lies under it, so blending fill and stroke
             // beforehand and multiplying the result would give other colours.
             painter.setCompositionMode(QPainter::CompositionMode_Multiply);
         }},
    };
    for (const auto &[name, setup] : setups) {
        const auto with = [&](const Paint &draw) {
            return painted(
                QSize(220, 140), 1,
                [&](QPainter &painter) {
                    // The state is set before drawing and ends with the painter, so no setup leaks
                    // into the next image.
                    setup(painter);
                    draw(painter);
                },
                QColor(90, 120, 200));
        };
        const QImage expected = with([&](QPainter &painter) {
            KitPainting::roundedRect(painter, rect, 12, QColor(250, 200, 0, 160), Qt::black, 1.5);
        });
        const QImage actual = with([&](QPainter &painter) {
            KitPainting::cachedRoundedRect(painter, rect, 12, QColor(250, 200, 0, 160), Qt::black,
                                           1.5);
        });
        // No tolerance here, unlike in the blit test: the same drawing calls under the same state
        // have to give the same pixels, so a difference of even one step means that something else
        // was done.
        QVERIFY2(actual == expected, name);
    }
}

// Takes QFontMetricsF's own elision as the truth and compares the cached answer with it for each
// mix of font, text and width.
void tst_KitPainting::elidedTextsAreTheFontsOwn()
{
    const QList<QFont> fonts {fontNamed(QStringLiteral("name")),
                              fontNamed(QStringLiteral("caption")),
                              fontNamed(QStringLiteral("monospaced"))};
    // A short text, one too long for the middle widths, one that needs Japanese glyphs and an
    // empty one, for which the cache also has to agree with Qt.
    const QStringList texts {QStringLiteral("connection 12"),
                             QStringLiteral("a much longer connection name than fits"),
                             QStringLiteral("日本語のとても長い接続名"), QString()};
    // Asked twice in a row and interleaved, so a hit for one font or width never answers for
    // another.
    for (int pass = 0; pass < 2; ++pass) {
        // The widths run from 0, where no text fits, to 1000, where each of these fits uncut. 61.5
        // is there so that a width rounded to a whole number in a cache key would be noticed if it
        // changed the result. One pass makes 60 comparisons.
        for (const qreal width : {0.0, 20.0, 61.5, 140.0, 1000.0}) {
            for (const QFont &font : fonts) {
                for (const QString &text : texts) {
                    QCOMPARE(KitText::elidedRight(text, font, width),
                             QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
                }
            }
        }
    }
}

VANTOREL_WIDGET_TEST_MAIN(tst_KitPainting)
#include "tst_kit_painting.moc"
