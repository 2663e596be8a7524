/*
 * Pins down the values and rules behind the interface controls without opening a window: theme
 * colours, the backdrop mesh, JSON layout and colouring, port text, option titles, bold bullets
 * and button opacities. Table tests come in pairs, where a `_data` slot fills the rows and the
 * slot of the same name fetches them. The JSON tests run the plain and the coloured pass on the
 * same input, as both must give the same text or both refuse. The small helpers at the top compare
 * colours and turn results into readable text. The tests share no state, so each can run alone.
 */
#include "core/kit/BulletEmphasis.h"
#include "core/kit/ConnectionTheme.h"
#include "core/kit/FilledButtonStyle.h"
#include "core/kit/JSONLayout.h"
#include "core/kit/KitOption.h"
#include "core/kit/MeshGradient.h"
#include "core/kit/PortNumberText.h"
#include "core/kit/TintedButtonStyle.h"
#include "fixtures/TestSupport.h"

#include <QtTest>

using namespace vantorel;
using RGB = ConnectionTheme::RGB;

// QtTest stores column values in QVariant, so RGB must be a declared metatype before
// meshColors_data can use it as a column.
Q_DECLARE_METATYPE(RGB)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Compares each channel by absolute difference, so one channel that is off is enough to fail. The
// default epsilon only absorbs rounding; callers with rounded expected values pass a wider one.
bool near(const RGB &a, const RGB &b, double epsilon = 1e-9)
{
    return qAbs(a.r - b.r) < epsilon && qAbs(a.g - b.g) < epsilon && qAbs(a.b - b.b) < epsilon;
}

QString describe(const RGB &c)
{
    return QStringLiteral("(%1, %2, %3)")
        .arg(c.r, 0, 'g', 10)
        .arg(c.g, 0, 'g', 10)
        .arg(c.b, 0, 'g', 10);
}

// Flattens runs into one comparable string, such as `3:1|0:,` for a number 1 followed by a comma.
// The number before the colon is the JSONColor value, so reordering that enum changes the expected
// strings.
QString runsText(const QString &text, const QList<JSONRun> &runs)
{
    QStringList parts;
    for (const JSONRun &run : runs)
        parts
            << QStringLiteral("%1:%2").arg(int(run.color)).arg(text.mid(run.location, run.length));
    return parts.join(QLatin1Char('|'));
}

} // namespace

// QtTest runs the private slots in the order of declaration and calls a `_data` slot before its
// partner. The names must match exactly, or the rows are not found.
class TestKit : public QObject
{
    Q_OBJECT

private slots:
    // Themes
    void themeTable();
    void lookup_data();
    void lookup();
    void themeIdentityIsTheId();
    void swatchGradient();

    // Backdrop mesh
    void meshColors_data();
    void meshColors();
    void meshDarkestAndLightestPointIgnoreTheTheme();
    void meshPointsAndOverlay();
    void meshInterpolationHitsNodesAndStaysInRange();

    // JSON
    void layout_data();
    void layout();
    void notJSON_data();
    void notJSON();
    void runsOfScalarsAndEmptyContainers_data();
    void runsOfScalarsAndEmptyContainers();
    void runsOfAnObject();
    void runsCountUtf16Units();
    void plainAndColouredPassesAgree();
    void colourLimit();
    void isJSONContainer_data();
    void isJSONContainer();
    void keysSortByCodePoint();
    void nestingLimit();

    // Small rules of the controls
    void portText_data();
    void portText();
    void portParse_data();
    void portParse();
    void selectorRules();
    void bulletEmphasis_data();
    void bulletEmphasis();
    void buttonLooks_data();
    void buttonLooks();
};

void TestKit::themeTable()
{
    const auto &all = ConnectionTheme::all();
    // A wrong size ends the test here, before the loop below indexes eight entries.
    QCOMPARE(all.size(), 8);
    // Ids and names are separate lists because they don't always match: the first theme has the id
    // "default" but shows as "Ocean". The order counts as well, since both are compared by
    // position.
    const QStringList ids {"default", "graphite", "emerald", "violet",
                           "gold",    "rose",     "crimson", "amber"};
    const QStringList names {"Ocean", "Graphite", "Emerald", "Violet",
                             "Gold",  "Rose",     "Crimson", "Amber"};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(all[i].id, ids[i]);
        QCOMPARE(all[i].name, names[i]);
    }
    QCOMPARE(all[0].swatchRGB, (RGB {0.20, 0.55, 0.92}));
    QCOMPARE(all[0].wash, (RGB {0.86, 0.90, 1.00}));
    QCOMPARE(all[4].swatchRGB, (RGB {0.92, 0.73, 0.20}));
    QCOMPARE(all[4].wash, (RGB {1.00, 0.96, 0.83}));
    QCOMPARE(all[7].swatchRGB, (RGB {0.90, 0.49, 0.23}));
    QCOMPARE(all[7].wash, (RGB {1.00, 0.92, 0.83}));
}

void TestKit::lookup_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("graphite") << "graphite"
                              << "Graphite";
    QTest::newRow("amber, the last row") << "amber"
                                         << "Amber";
    QTest::newRow("default") << "default"
                             << "Ocean";
    QTest::newRow("empty id") << ""
                              << "Ocean";
    // Ids match exactly. Another letter case, a display name or a leading space misses and falls
    // back to the default theme instead of failing.
    QTest::newRow("other letter case") << "Graphite"
                                       << "Ocean";
    QTest::newRow("display name as id") << "Ocean"
                                        << "Ocean";
    QTest::newRow("not trimmed") << " rose"
                                 << "Ocean";
    QTest::newRow("unknown") << "teal"
                             << "Ocean";
}

void TestKit::lookup()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    const ConnectionTheme theme = ConnectionTheme::lookup(id);
    QCOMPARE(theme.name, name);
    // Covers the fallback rows and the row that asks for "default". The id is checked too, so a
    // miss has to return the real default theme and not one that keeps the unknown id.
    if (name == QLatin1String("Ocean")) {
        QCOMPARE(theme.id, QStringLiteral("default"));
        QCOMPARE(theme.swatchRGB, ConnectionTheme::all().first().swatchRGB);
    }
}

void TestKit::themeIdentityIsTheId()
{
    ConnectionTheme recoloured = ConnectionTheme::lookup("rose");
    // Colour and name are changed on a local copy while the id stays. Equality and hash must both
    // ignore the change, because equal themes need equal hashes to work as keys in a hash.
    recoloured.swatchRGB = {0, 0, 0};
    recoloured.name = "Other";
    QVERIFY(recoloured == ConnectionTheme::lookup("rose"));
    QCOMPARE(qHash(recoloured), qHash(ConnectionTheme::lookup("rose")));
    QVERIFY(!(ConnectionTheme::lookup("rose") == ConnectionTheme::lookup("gold")));
    // Unlike themes, colours compare by their channels, so a difference in blue alone makes them
    // unequal.
    QVERIFY((RGB {0.1, 0.2, 0.3}) != (RGB {0.1, 0.2, 0.31}));
    QCOMPARE(qHash(RGB {0.1, 0.2, 0.3}), qHash(RGB {0.1, 0.2, 0.3}));
}

void TestKit::swatchGradient()
{
    const auto graphite = ConnectionTheme::lookup("graphite").swatchGradient();
    QVERIFY2(near(graphite.top, {0.16, 0.17, 0.20}), qPrintable(describe(graphite.top)));
    // The bottom colour is the top one times 0.74 in each channel: 0.16 gives 0.1184, 0.17 gives
    // 0.1258 and 0.20 gives 0.148.
    QVERIFY2(near(graphite.bottom, {0.1184, 0.1258, 0.148}), qPrintable(describe(graphite.bottom)));
    const auto ocean = ConnectionTheme::defaultTheme().swatchGradient();
    QVERIFY(near(ocean.bottom, {0.2 * 0.74, 0.55 * 0.74, 0.92 * 0.74}));
}

void TestKit::meshColors_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("point");
    QTest::addColumn<RGB>("expected");
    QTest::newRow("light top-left") << false << 1 << RGB {0.86, 0.90, 1.00};
    // Light mode mixes white with the wash by the point's weight. The centre weighs 0.62, so red
    // is 1 + (0.86 - 1) * 0.62 = 0.9132 and green is 1 + (0.90 - 1) * 0.62 = 0.938.
    QTest::newRow("light centre") << false << 5 << RGB {0.9132, 0.938, 1.00};
    QTest::newRow("light bottom-right") << false << 9 << RGB {1, 1, 1};
    QTest::newRow("dark top-left") << true << 1 << RGB {0.1384, 0.147, 0.184};
    // Dark mode scales the wash down first and then mixes it into a dark base with 0.7 of the
    // weight. For red the target is 0.86 * 0.2 = 0.172, and 0.06 + (0.172 - 0.06) * 0.62 * 0.7
    // gives 0.1086.
    QTest::newRow("dark centre") << true << 5 << RGB {0.1086, 0.1177, 0.1521};
    QTest::newRow("dark bottom-right") << true << 9 << RGB {0.06, 0.07, 0.10};
}

void TestKit::meshColors()
{
    QFETCH(bool, dark);
    QFETCH(int, point);
    QFETCH(RGB, expected);
    const auto colors = MeshGradient::meshColors(ConnectionTheme::defaultTheme().wash, dark);
    // Rows number the points from 1 to 9, left to right and top to bottom, while the array starts
    // at 0.
    const RGB actual = colors[size_t(point - 1)];
    // The expected values are given to four decimals.
    QVERIFY2(near(actual, expected, 5e-5), qPrintable(describe(actual)));
}

void TestKit::meshDarkestAndLightestPointIgnoreTheTheme()
{
    for (const ConnectionTheme &theme : ConnectionTheme::all()) {
        // Index 8 is the bottom-right point. Its weight is zero, so no part of the wash reaches it
        // and only the base colour of the mode is left.
        QVERIFY(near(MeshGradient::meshColors(theme.wash, false)[8], {1, 1, 1}));
        QVERIFY(near(MeshGradient::meshColors(theme.wash, true)[8], {0.06, 0.07, 0.10}));
        // The strongest point is the wash itself in light mode.
        QVERIFY(near(MeshGradient::meshColors(theme.wash, false)[0], theme.wash));
    }
    // Blue is scaled by 0.22 in the dark target, red and green by 0.2.
    const auto dark = MeshGradient::meshColors({1, 1, 1}, true);
    // A white wash makes the factors visible: the results are 0.158, 0.161 and 0.184. With one
    // factor for all channels, blue would come out as 0.17.
    QVERIFY(
        near(dark[0],
             {0.06 + (0.2 - 0.06) * 0.7, 0.07 + (0.2 - 0.07) * 0.7, 0.10 + (0.22 - 0.10) * 0.7}));
}

void TestKit::meshPointsAndOverlay()
{
    const auto &points = MeshGradient::points();
    // The weights are in row order, from the full wash at the top left to none at the bottom
    // right. The expected colours in meshColors_data follow from them, so a change here changes
    // those rows too.
    const double weights[9] = {1.00, 0.78, 0.58, 0.82, 0.62, 0.42, 0.58, 0.46, 0.00};
    for (int i = 0; i < 9; ++i) {
        // The remainder gives the column and the quotient the row. Index 5, for example, lies at x
        // = 1.0 and y = 0.5.
        QCOMPARE(points[size_t(i)].x, float(i % 3) * 0.5f);
        QCOMPARE(points[size_t(i)].y, float(i / 3) * 0.5f);
        QCOMPARE(points[size_t(i)].weight, weights[i]);
    }
    QCOMPARE(MeshGradient::overlay(true).rgb, (RGB {0, 0, 0}));
    QCOMPARE(MeshGradient::overlay(true).opacity, 0.12);
    QCOMPARE(MeshGradient::overlay(false).rgb, (RGB {1, 1, 1}));
    QCOMPARE(MeshGradient::overlay(false).opacity, 0.18);
}

void TestKit::meshInterpolationHitsNodesAndStaysInRange()
{
    for (bool dark : {false, true}) {
        const auto colors = MeshGradient::meshColors(ConnectionTheme::lookup("rose").wash, dark);
        for (int i = 0; i < 9; ++i) {
            // Sampling exactly on a node must return that node's colour, with no share from its
            // neighbours.
            const RGB at = MeshGradient::colorAt(colors, (i % 3) * 0.5, (i / 3) * 0.5);
            QVERIFY2(near(at, colors[size_t(i)], 1e-9), qPrintable(describe(at)));
        }
        // The bounds start reversed, low at 1 and high at 0, so that the first colour replaces
        // both. This relies on channels between 0 and 1.
        RGB low {1, 1, 1}, high {0, 0, 0};
        for (const RGB &c : colors) {
            low = {qMin(low.r, c.r), qMin(low.g, c.g), qMin(low.b, c.b)};
            high = {qMax(high.r, c.r), qMax(high.g, c.g), qMax(high.b, c.b)};
        }
        // Below any channel value, so the first step always passes the comparison.
        double previous = -1;
        for (int step = 0; step <= 40; ++step) {
            // The 41 samples include the nodes on the diagonal: step 0 is the top left, step 20
            // the centre and step 40 the bottom right. The slack of 1e-12 in the checks allows for
            // rounding.
            const double t = step / 40.0;
            const RGB c = MeshGradient::colorAt(colors, t, t);
            QVERIFY(c.r >= low.r - 1e-12 && c.r <= high.r + 1e-12);
            QVERIFY(c.g >= low.g - 1e-12 && c.g <= high.g + 1e-12);
            QVERIFY(c.b >= low.b - 1e-12 && c.b <= high.b + 1e-12);
            // Along the diagonal the weights fall monotonically, so light mode brightens
            // monotonically too: no bands.
            if (!dark) {
                QVERIFY(c.r >= previous - 1e-12);
                previous = c.r;
            }
        }
    }
}

void TestKit::layout_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty object") << "{}"
                                  << "{}";
    QTest::newRow("empty array") << " [ ] "
                                 << "[]";
    QTest::newRow("number") << "42"
                            << "42";
    QTest::newRow("keys sorted, upper case first") << R"({"b":1,"a":2,"B":3})"
                                                   << "{\n  \"B\": 3,\n  \"a\": 2,\n  \"b\": 1\n}";
    QTest::newRow("nested array opens on the key's line")
        << R"({"list":[1,[],{}],"z":null})"
        << "{\n  \"list\": [\n    1,\n    [],\n    {}\n  ],\n  \"z\": null\n}";
    QTest::newRow("array of objects") << R"([{"k":true},false])"
                                      << "[\n  {\n    \"k\": true\n  },\n  false\n]";
    QTest::newRow("line feed escaped, no new line") << R"(["a\nb"])"
                                                    << "[\n  \"a\\nb\"\n]";
    QTest::newRow("slash unescaped") << R"("a\/b")"
                                     << "\"a/b\"";
    QTest::newRow("tab, quote and backslash escaped") << R"("\t\"\\")"
                                                      << "\"\\t\\\"\\\\\"";
    // The raw literal keeps the escapes, so the reader decodes them, and the expected text holds
    // the real characters. Such output is for display: notJSON_data shows that a raw control
    // character in a string is refused when read.
    QTest::newRow("carriage return and other controls kept")
        << R"("a\rb\u0001")" << QStringLiteral("\"a\rb\u0001\"");
    QTest::newRow("unicode escapes decoded")
        << R"("\u00e9\ud83d\ude00")" << QStringLiteral("\"é😀\"");
    // Numbers must travel as text. As a double, the first would lose digits, -0.000100 its
    // trailing zeros, and 1E+400 would overflow to infinity.
    QTest::newRow("numbers keep their lexeme")
        << "[12345678901234567890123, -0.000100, 1E+400, -0]"
        << "[\n  12345678901234567890123,\n  -0.000100,\n  1E+400,\n  -0\n]";
    QTest::newRow("repeated key keeps the last value") << R"({"a":1,"a":2})"
                                                       << "{\n  \"a\": 2\n}";
    QTest::newRow("whitespace of all four kinds") << "\t\r\n [1 ,\n2]\n"
                                                  << "[\n  1,\n  2\n]";
}

void TestKit::layout()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    const auto pretty = JSONLayout::prettyPrinted(raw);
    QVERIFY(pretty);
    QCOMPARE(*pretty, expected);
    // The coloured pass has to yield the same text as the plain one, so a single expected column
    // serves both.
    const auto coloured = JSONLayout::highlightedJSON(raw);
    QVERIFY(coloured);
    QCOMPARE(coloured->text, expected);
}

void TestKit::notJSON_data()
{
    QTest::addColumn<QString>("raw");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  \n";
    QTest::newRow("plain words") << "hello world";
    QTest::newRow("trailing comma") << "[1,2,]";
    QTest::newRow("trailing member comma") << R"({"a":1,})";
    QTest::newRow("comment") << "[1] // note";
    QTest::newRow("single quotes") << "['a']";
    QTest::newRow("NaN") << "NaN";
    QTest::newRow("leading zero") << "012";
    QTest::newRow("bare decimal point") << "1.";
    QTest::newRow("plus sign") << "+1";
    QTest::newRow("unquoted key") << "{a:1}";
    QTest::newRow("two values") << "1 2";
    // No raw literal here: the compiler turns the escape into a real control character, which JSON
    // forbids inside a string. The rows with R"(...)" pass the backslash on to the reader instead.
    QTest::newRow("raw control character in string") << QStringLiteral("\"a\u0001\"");
    QTest::newRow("raw line feed in string") << "\"a\nb\"";
    QTest::newRow("lone high surrogate escape") << R"("\ud83d")";
    QTest::newRow("lone low surrogate escape") << R"("\ude00x")";
    QTest::newRow("bad escape") << R"("\x41")";
    QTest::newRow("short unicode escape") << R"("\u12")";
    QTest::newRow("unterminated") << R"({"a": "b)";
    QTest::newRow("True capitalised") << "True";
}

void TestKit::notJSON()
{
    QFETCH(QString, raw);
    QVERIFY(!JSONLayout::prettyPrinted(raw));
    QVERIFY(!JSONLayout::highlightedJSON(raw));
    // The qualifier is needed because this class has a slot of the same name, which would hide the
    // free function.
    QVERIFY(!vantorel::isJSONContainer(raw));
}

void TestKit::runsOfScalarsAndEmptyContainers_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("color");
    QTest::newRow("number") << "42" << int(JSONColor::Number);
    QTest::newRow("string covers its quotes") << R"("hi")" << int(JSONColor::String);
    QTest::newRow("true") << "true" << int(JSONColor::Boolean);
    QTest::newRow("false") << "false" << int(JSONColor::Boolean);
    QTest::newRow("null") << "null" << int(JSONColor::Null);
    // The space inside the braces is dropped, so the text is `{}` and both characters form one
    // punctuation run of length 2.
    QTest::newRow("empty object") << "{ }" << int(JSONColor::Punctuation);
    QTest::newRow("empty array") << "[]" << int(JSONColor::Punctuation);
}

void TestKit::runsOfScalarsAndEmptyContainers()
{
    QFETCH(QString, raw);
    QFETCH(int, color);
    const auto result = JSONLayout::highlightedJSON(raw);
    QVERIFY(result);
    QCOMPARE(result->runs.size(), 1);
    // One run has to span the whole text, starting at 0, which is how the string row proves that
    // the quotes are coloured as well.
    QCOMPARE(result->runs[0], (JSONRun {0, result->text.size(), JSONColor(color)}));
}

void TestKit::runsOfAnObject()
{
    // Keys come out sorted, so "a" leads although it is written last. A line feed belongs to the
    // punctuation before it, as in `{` or a comma, but before a closing bracket it is a run of its
    // own.
    const auto result = JSONLayout::highlightedJSON(R"({"b":[1,"x"],"a":null})");
    QVERIFY(result);
    // Punctuation 0, Key 1, String 2, Number 3, Boolean 4, Null 5; indentation has no run.
    QCOMPARE(runsText(result->text, result->runs),
             QStringLiteral("0:{\n|1:\"a\"|0:: |5:null|0:,\n|1:\"b\"|0:: |0:[\n|3:1|0:,\n"
                            "|2:\"x\"|0:\n|0:]|0:\n|0:}"));
    // Runs are in text order and never overlap.
    for (qsizetype i = 1; i < result->runs.size(); ++i)
        QVERIFY(result->runs[i].location
                >= result->runs[i - 1].location + result->runs[i - 1].length);
}

void TestKit::runsCountUtf16Units()
{
    const auto result = JSONLayout::highlightedJSON(QStringLiteral("[\"😀\",1]"));
    QVERIFY(result);
    QCOMPARE(result->text, QStringLiteral("[\n  \"😀\",\n  1\n]"));
    const JSONRun string = result->runs[1];
    QCOMPARE(string.color, JSONColor::String);
    // Before the string stand the bracket, a line feed and two spaces, at positions 0 to 3.
    QCOMPARE(string.location, 4);
    QCOMPARE(string.length, 4); // two quotes and a surrogate pair
    const JSONRun number = result->runs[3];
    QCOMPARE(number.color, JSONColor::Number);
    // The string ends at 7, the comma is 8, the line feed 9 and the indentation 10 and 11.
    // Counting the emoji as one character would give 11 and shift every later run.
    QCOMPARE(number.location, 12);
    QCOMPARE(result->text.mid(number.location, number.length), QStringLiteral("1"));
}

void TestKit::plainAndColouredPassesAgree()
{
    const QString raw = R"({"z":{"y":[true,false,null,"s\"q",-1.5e3]},"A":[[],[{}]],"ü":"ö"})";
    const auto pretty = JSONLayout::prettyPrinted(raw);
    const auto coloured = JSONLayout::highlightedJSON(raw);
    QVERIFY(pretty && coloured);
    QCOMPARE(coloured->text, *pretty);
    // Every character outside a run is indentation.
    QList<bool> covered(pretty->size(), false);
    // Marks each character that some run covers. The loop after it accepts only spaces as
    // unmarked, so a line feed without a run fails, and the message gives its position.
    for (const JSONRun &run : coloured->runs)
        for (qsizetype i = run.location; i < run.location + run.length; ++i)
            covered[i] = true;
    for (qsizetype i = 0; i < pretty->size(); ++i)
        QVERIFY2(covered[i] || pretty->at(i) == QLatin1Char(' '), qPrintable(QString::number(i)));
}

void TestKit::colourLimit()
{
    // A JSON string of exactly the limit in UTF-8 bytes is still coloured; one byte more is not.
    const qsizetype limit = JSONLayout::kColorLimitBytes;
    QCOMPARE(limit, 524288);
    // Two quotes and limit - 2 letters make exactly the limit. The letters are ASCII, so
    // characters and bytes are the same number.
    const QString atLimit
        = QLatin1Char('"') + QString(limit - 2, QLatin1Char('a')) + QLatin1Char('"');
    QVERIFY(JSONLayout::highlightedJSON(atLimit));
    const QString over = QLatin1Char('"') + QString(limit - 1, QLatin1Char('a')) + QLatin1Char('"');
    QVERIFY(!JSONLayout::highlightedJSON(over));
    QVERIFY(!JSONLayout::prettyPrinted(over)); // the layout has the same limit
    // A small value whose indented form would be huge: nesting makes it quadratic.
    const QString nest = QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']'));
    // Holds 200 nests of 600 brackets, 199 commas and two outer brackets: 120201 bytes, well below
    // the limit. Laid out, a single nest already takes 180000 characters, so all of them come to
    // more than 36 million. Checking the input size alone would let this through.
    QString crafted = QStringLiteral("[");
    for (int i = 0; i < 200; ++i)
        crafted += (i ? QStringLiteral(",") : QString()) + nest;
    crafted += QLatin1Char(']');
    QVERIFY(JSONLayout::utf8Length(crafted) < limit);
    QVERIFY(!JSONLayout::prettyPrinted(crafted));
    QVERIFY(!JSONLayout::highlightedJSON(crafted));
    QVERIFY(JSONLayout::prettyPrinted(nest)); // one of them fits
    // Bytes are UTF-8 bytes, not UTF-16 units: "é" counts two, "😀" four.
    const QString wide = QStringLiteral("[\"éé😀\"]");
    // The text is 12 bytes in UTF-8 but 8 UTF-16 units. The second argument below replaces the
    // default limit: 12 passes and 11 is refused. The laid-out form takes 16 bytes and still
    // passes at 12, so the argument is held against the input.
    QCOMPARE(JSONLayout::utf8Length(wide), wide.toUtf8().size());
    QVERIFY(JSONLayout::highlightedJSON(wide, wide.toUtf8().size()));
    QVERIFY(!JSONLayout::highlightedJSON(wide, wide.toUtf8().size() - 1));
}

void TestKit::isJSONContainer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("object") << R"({"a":1})" << true;
    QTest::newRow("array") << "[1,2]" << true;
    QTest::newRow("empty object") << "{}" << true;
    QTest::newRow("padded array") << "\n [] \n" << true;
    QTest::newRow("number") << "42" << false;
    QTest::newRow("string") << R"("x")" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("true") << "true" << false;
    // An opening brace is not enough; the whole text has to be valid JSON. Scalars are valid too,
    // but they are no container.
    QTest::newRow("broken") << "{\"a\":" << false;
    QTest::newRow("text") << "select 1" << false;
}

void TestKit::isJSONContainer()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(vantorel::isJSONContainer(text), expected);
}

void TestKit::keysSortByCodePoint()
{
    // U+FF01 is a higher UTF-16 unit than a surrogate, but a lower code point than U+1F600.
    const auto pretty = JSONLayout::prettyPrinted(QStringLiteral("{\"😀\":1,\"！\":2,\"a\":3}"));
    QVERIFY(pretty);
    QCOMPARE(*pretty, QStringLiteral("{\n  \"a\": 3,\n  \"！\": 2,\n  \"😀\": 1\n}"));
    // A prefix sorts before the longer key, and equal keys are not less than each other. Sorting
    // needs that strict order.
    QVERIFY(JSONLayout::codePointLess(u"ab", u"abc"));
    QVERIFY(!JSONLayout::codePointLess(u"abc", u"ab"));
    QVERIFY(!JSONLayout::codePointLess(u"ab", u"ab"));
}

void TestKit::nestingLimit()
{
    // The outermost bracket is at depth 0, so limit + 1 nested brackets just reach the limit and
    // one more exceeds it.
    const int limit = JSONReader::kMaxDepth;
    const QString deepest
        = QString(limit + 1, QLatin1Char('[')) + QString(limit + 1, QLatin1Char(']'));
    QVERIFY(vantorel::isJSONContainer(deepest));
    const QString tooDeep
        = QString(limit + 2, QLatin1Char('[')) + QString(limit + 2, QLatin1Char(']'));
    QVERIFY(!vantorel::isJSONContainer(tooDeep));
    // Far too deep and never closed: the call must return without a value, however long the row of
    // brackets is.
    QVERIFY(!JSONLayout::prettyPrinted(QString(100000, QLatin1Char('['))));
}

void TestKit::portText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("fr_FR") << "fr_FR";
    QTest::newRow("de_CH") << "de_CH";
    QTest::newRow("hi_IN") << "hi_IN";
    QTest::newRow("ar_EG") << "ar_EG";
}

void TestKit::portText()
{
    QFETCH(QString, locale);
    const QLocale l(locale);
    // The values go past 65535 up to the largest 64-bit number, as formatting neither clamps nor
    // checks the port range.
    for (qint64 value : {qint64(5432), qint64(65535), qint64(70000), qint64(1234567),
                         std::numeric_limits<qint64>::max()}) {
        const QString text = PortNumberText::format(value, l);
        // A grouped number would not survive the way back, since parse refuses separators.
        QVERIFY2(!text.contains(l.groupSeparator()), qPrintable(text));
        QCOMPARE(PortNumberText::parse(text, l), std::optional<qint64>(value));
    }
    // Some locales write numbers with their own digits, so the literal text is compared only where
    // zero is the Latin "0". The round trip above holds for the others too.
    if (l.zeroDigit() == QLatin1String("0"))
        QCOMPARE(PortNumberText::format(5432, l), QStringLiteral("5432"));
}

void TestKit::portParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << "0" << true << qint64(0);
    // Parsing only answers whether the text is a whole number. Limits such as 1 to 65535 are not
    // applied here, so -1 and 70000 come through.
    QTest::newRow("above the port range") << "70000" << true << qint64(70000);
    QTest::newRow("negative") << "-1" << true << qint64(-1);
    QTest::newRow("padded") << " 5432 " << true << qint64(5432);
    QTest::newRow("grouped is refused") << "5,432" << false << qint64(0);
    QTest::newRow("letters") << "54a" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("fraction") << "5432.5" << false << qint64(0);
    // One more than the largest qint64, so it has to be refused rather than wrap round to a
    // negative number.
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << qint64(0);
}

void TestKit::portParse()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(qint64, value);
    // A fixed locale makes the comma in "5,432" a group separator and the point in "5432.5" a
    // decimal point, whatever the machine is set to.
    const auto parsed
        = PortNumberText::parse(text, QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(parsed.has_value(), parses);
    // Refused rows carry 0 only to fill the column, so the value is compared just for text that
    // parses.
    if (parses)
        QCOMPARE(*parsed, value);
}

void TestKit::selectorRules()
{
    // Two options share the value 1 on purpose: the title of the first match wins. Values are
    // QVariants, so strings and numbers can be mixed in one list.
    const QList<KitOption> options {{"Disable", "disable"}, {"First", 1}, {"Second", 1}};
    QCOMPARE(KitOption::currentTitle(options, QVariant("disable")), QStringLiteral("Disable"));
    QCOMPARE(KitOption::currentTitle(options, QVariant(1)), QStringLiteral("First"));
    QCOMPARE(KitOption::currentTitle(options, QVariant("missing")), QString());
    QVERIFY(KitOption::currentTitle(options, QVariant("missing")).isEmpty());
    QCOMPARE(KitOption::currentTitle({}, QVariant(1)), QString());

    // Without a width the row falls back to 124. A width of 200 leaves 184 for the row, 16 less.
    QCOMPARE(KitOption::rowMinimumWidth(std::nullopt), 124);
    QCOMPARE(KitOption::rowMinimumWidth(200), 184);

    // The row needs both a title and the flag; either one alone is not enough.
    QVERIFY(KitOption::showsActionRow(QStringLiteral("New group…"), true));
    QVERIFY(!KitOption::showsActionRow(QStringLiteral("New group…"), false));
    QVERIFY(!KitOption::showsActionRow(std::nullopt, true));
    QVERIFY(!KitOption::showsActionRow(std::nullopt, false));
}

void TestKit::bulletEmphasis_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("bold");
    QTest::addColumn<QString>("mask"); // one letter per character: x emphasised, . plain
    QTest::newRow("nothing found")
        << "plain words" << QStringList {"gone", "Plain"} << "...........";
    QTest::newRow("first occurrence only") << "ab ab" << QStringList {"ab"} << "xx...";
    // "abc" marks positions 0 to 2 and "cde" 2 to 4. Each entry is searched in the full text, so
    // the shared "c" does not stop the second match, and the two results are joined.
    QTest::newRow("overlapping both apply") << "abcdef" << QStringList {"abc", "cde"} << "xxxxx.";
    QTest::newRow("later entries after misses")
        << "one two" << QStringList {"zzz", "two"} << "....xxx";
    // An empty string is found at the start of any text, yet it must leave every character plain.
    QTest::newRow("empty entry ignored") << "abc" << QStringList {""} << "...";
    QTest::newRow("case-sensitive") << "Read READ" << QStringList {"READ"} << ".....xxxx";
}

void TestKit::bulletEmphasis()
{
    QFETCH(QString, text);
    QFETCH(QStringList, bold);
    QFETCH(QString, mask);
    QString actual;
    // Comparing the built string also checks the length of the mask, which must have one entry per
    // character.
    for (bool on : BulletEmphasis::mask(text, bold))
        actual += on ? QLatin1Char('x') : QLatin1Char('.');
    QCOMPARE(actual, mask);
}

void TestKit::buttonLooks_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<double>("hoverVeil");
    QTest::addColumn<double>("pressVeil");
    QTest::addColumn<double>("secondaryFill");
    QTest::addColumn<double>("opacity");
    QTest::newRow("rest") << false << true << false << 0.0 << 0.0 << 0.06 << 1.0;
    QTest::newRow("hovered") << false << true << true << 0.06 << 0.0 << 0.10 << 1.0;
    // Pressing replaces the hover look instead of adding to it: the hover veil drops to 0 while
    // the press veil shows.
    QTest::newRow("pressed and hovered") << true << true << true << 0.0 << 0.1 << 0.14 << 1.0;
    QTest::newRow("pressed, pointer away") << true << true << false << 0.0 << 0.1 << 0.14 << 1.0;
    // Disabled wins over the pointer: both veils and the fill are those of the resting button, and
    // only the opacity falls to 0.4.
    QTest::newRow("disabled under the pointer")
        << false << false << true << 0.0 << 0.0 << 0.06 << 0.4;
    QTest::newRow("disabled") << false << false << false << 0.0 << 0.0 << 0.06 << 0.4;
}

void TestKit::buttonLooks()
{
    QFETCH(bool, pressed);
    QFETCH(bool, enabled);
    QFETCH(bool, hovering);
    QFETCH(double, hoverVeil);
    QFETCH(double, pressVeil);
    QFETCH(double, secondaryFill);
    QFETCH(double, opacity);
    // The three flags are filled in by position and are all bools, so a swapped order would
    // compile and only show up as wrong opacities.
    const FilledButtonStyle::HoverBody primary {pressed, enabled, hovering};
    QCOMPARE(primary.hoverVeilOpacity(), hoverVeil);
    QCOMPARE(primary.pressVeilOpacity(), pressVeil);
    QCOMPARE(primary.opacity(), opacity);
    const TintedButtonStyle::HoverBody secondary {pressed, enabled, hovering};
    QCOMPARE(secondary.fillOpacity(), secondaryFill);
    // The border has no column in the table because it is the same 0.1 in each state.
    QCOMPARE(secondary.borderOpacity(), 0.1);
    QCOMPARE(secondary.opacity(), opacity);
}

// The test class is declared in a source file and not in a header, so the generated moc code has
// to be included after it for QtTest to find the slots.
VANTOREL_TEST_MAIN(TestKit)
#include "tst_kit.moc"
