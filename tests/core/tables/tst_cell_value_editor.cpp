/*
 * Pins down how CellValueEditorRules turns a column's type and a cell's text into an editor, and
 * tests its line estimate and length parsing on their own. The slot ending in _data fills a table
 * of typed columns, and the slot of the same name then fetches one row at a time and compares.
 * Editor kinds are variants, so describe() flattens them to text such as "multiLine(2)", and the
 * expected column holds that text. The rules overlap, so many rows are built to fit two of them,
 * and the expected text shows which one came first.
 */
#include "core/tables/CellValueEditorRules.h"
#include "fixtures/TestSupport.h"

#include <QtTest>

using namespace vantorel;
using EnumMap = QHash<QString, QStringList>;

// QTest keeps the cells of a data table as metatypes, so types used as columns are declared here.
// EnumMap needs its alias because the comma in QHash<QString, QStringList> would split the macro's
// argument.
Q_DECLARE_METATYPE(ColumnInfo)
Q_DECLARE_METATYPE(EnumMap)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Builds a base-type column in schema public. The test is isNull(), not isEmpty(): a left-out
// dataType copies the type name, while an explicit "" would be kept as an empty declaration.
ColumnInfo column(const QString &typeName, const QString &dataType = QString())
{
    ColumnInfo c;
    c.name = QStringLiteral("c");
    c.typeName = typeName;
    c.dataType = dataType.isNull() ? typeName : dataType;
    c.typeSchema = QStringLiteral("public");
    c.typeKind = QStringLiteral("b");
    return c;
}

// The type is public.mood, the key used by the label maps below. A missing list (nullopt) and an
// empty list are different inputs, and typeKind can be overridden to get the same type name
// without its being an enum.
ColumnInfo enumColumn(std::optional<QStringList> ownValues, const QString &typeKind = "e")
{
    ColumnInfo c = column(QStringLiteral("mood"));
    c.typeKind = typeKind;
    c.enumValues = std::move(ownValues);
    return c;
}

// One readable line per kind, so a failed comparison says what was chosen.
QString describe(const CellEditorKind &kind)
{
    // The branches are chosen at compile time per alternative. The last else catches whatever is
    // not named above it, so a new kind needs its own branch or it would read as "numeric".
    return std::visit(
        [](const auto &k) -> QString {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, cellkind::EnumPicker>)
                return QStringLiteral("enumPicker(%1)").arg(k.labels.join(QLatin1Char(',')));
            else if constexpr (std::is_same_v<K, cellkind::Binary>)
                return k.byteCount ? QStringLiteral("binary(%1)").arg(*k.byteCount)
                                   : QStringLiteral("binary");
            else if constexpr (std::is_same_v<K, cellkind::SingleLine>)
                return k.maximumWidth ? QStringLiteral("singleLine(%1)").arg(*k.maximumWidth)
                                      : QStringLiteral("singleLine(unbounded)");
            else if constexpr (std::is_same_v<K, cellkind::MultiLine>)
                return QStringLiteral("multiLine(%1)").arg(k.lines);
            else if constexpr (std::is_same_v<K, cellkind::Boolean>)
                return QStringLiteral("boolean");
            else
                return QStringLiteral("numeric");
        },
        kind);
}

// NULL and JSON have names of their own; anything else holds an editor kind and goes through the
// overload above, so both tests share one vocabulary.
QString describe(const CellPresentation &presentation)
{
    if (std::holds_alternative<cellpresentation::Null>(presentation))
        return QStringLiteral("null");
    if (std::holds_alternative<cellpresentation::JSON>(presentation))
        return QStringLiteral("json");
    return describe(std::get<CellEditorKind>(presentation));
}

// Puts line feeds between the lines and none after the last, so lines(10) holds nine line feeds
// and ten pieces.
QString lines(int count)
{
    QStringList pieces;
    for (int i = 1; i <= count; ++i)
        pieces << QStringLiteral("line %1").arg(i);
    return pieces.join(QLatin1Char('\n'));
}

} // namespace

// QTest finds the slots by name through the meta-object, so a test and its _data slot must keep
// matching names. As the class is declared in a .cpp file, the moc output has to be included at
// the end.
class TestCellValueEditor : public QObject
{
    Q_OBJECT

private slots:
    void editorKind_data();
    void editorKind();
    void presentation_data();
    void presentation();
    void declaredLength_data();
    void declaredLength();
    void estimatedLines_data();
    void estimatedLines();
};

void TestCellValueEditor::editorKind_data()
{
    // Cells are streamed in the order of these columns and must match their types; QTest turns
    // plain literals into QString.
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<EnumMap>("enums");
    QTest::addColumn<QString>("expected");

    // The key is the type's schema and name joined by a dot, which is what column() and
    // enumColumn() set.
    const EnumMap moods {
        {QStringLiteral("public.mood"), {QStringLiteral("sad"), QStringLiteral("ok")}}};
    // The type is listed but has no labels, unlike the empty EnumMap, where the key itself is
    // absent. Both must end without a picker.
    const EnumMap emptyMood {{QStringLiteral("public.mood"), {}}};

    QTest::newRow("enum: the column's own labels, even for a value outside them")
        << enumColumn(QStringList {"a", "b"}) << "c" << EnumMap {} << "enumPicker(a,b)";
    QTest::newRow("enum: own labels win over the map")
        << enumColumn(QStringList {"x"}) << "x" << moods << "enumPicker(x)";
    QTest::newRow("enum: empty own labels fall back to the map")
        << enumColumn(QStringList {}) << "sad" << moods << "enumPicker(sad,ok)";
    QTest::newRow("enum: labels only from the map")
        << enumColumn(std::nullopt) << "ok" << moods << "enumPicker(sad,ok)";
    QTest::newRow("enum: an empty map entry is no picker")
        << enumColumn(QStringList {}) << "sad" << emptyMood << "singleLine(unbounded)";
    QTest::newRow("enum: no map entry is no picker")
        << enumColumn(QStringList {}) << "sad" << EnumMap {} << "singleLine(unbounded)";
    // Differs from the row before the empty-map cases in its typeKind alone, so it shows that the
    // map is consulted for enums and not for a type that merely shares the name.
    QTest::newRow("enum: a map entry for a type that is not an enum")
        << enumColumn(std::nullopt, "b") << "sad" << moods << "singleLine(unbounded)";
    // typeKind stays "b" here, so a column's own labels need no enum kind, and they win over the
    // boolean rule for the same type name.
    QTest::newRow("enum: labels on a bool column still make a picker") << [] {
        ColumnInfo c = column("bool");
        c.enumValues = QStringList {"y", "n"};
        return c;
    }() << "y" << EnumMap {} << "enumPicker(y,n)";

    QTest::newRow("bool") << column("bool") << "t" << EnumMap {} << "boolean";
    // Case matters for bool, bytea and int4, but not for text, jsonb, uuid and timestamptz, as the
    // capitalised rows further down show.
    QTest::newRow("bool is matched case-sensitively")
        << column("Bool") << "t" << EnumMap {} << "singleLine(unbounded)";
    QTest::newRow("bytea hex output counts its bytes")
        << column("bytea") << "\\x0102" << EnumMap {} << "binary(2)";
    QTest::newRow("bytea empty hex output")
        << column("bytea") << "\\x" << EnumMap {} << "binary(0)";
    // Five bytes: a, \000, the doubled backslash, b and \377. The C++ literal doubles each
    // backslash once more.
    QTest::newRow("bytea escape output: octal and doubled backslash are one byte each")
        << column("bytea") << "a\\000\\\\b\\377" << EnumMap {} << "binary(5)";
    QTest::newRow("0x form of the other engines, either case")
        << column("bytea") << "0xDEADbeef" << EnumMap {} << "binary(4)";
    // Three digits do not make whole bytes, so the prefix is no longer read as hex and the five
    // characters count as five bytes.
    QTest::newRow("an odd count of hex digits is a text")
        << column("bytea") << "0x123" << EnumMap {} << "binary(5)";
    // One byte for h, two for the accented e, one each for the backslash and the x. The \x is not
    // at the start, so it does not introduce hex output.
    QTest::newRow("a text in a binary column counts its UTF-8 bytes")
        << column("bytea") << "h\u00e9\\x" << EnumMap {} << "binary(5)";
    // The binary rule comes before the line feed rule, which would have given multiLine(2).
    QTest::newRow("bytea with a line feed stays binary")
        << column("bytea") << "ab\ncd" << EnumMap {} << "binary(5)";
    QTest::newRow("bytea is matched case-sensitively")
        << column("BYTEA", "BYTEA") << "\\x01" << EnumMap {} << "singleLine(unbounded)";

    // The declared length of 10 would give singleLine(180); the line feed wins, because a one-line
    // field could not show the value.
    QTest::newRow("two short lines in a varchar(10)")
        << column("varchar", "character varying(10)") << "ab\ncd" << EnumMap {} << "multiLine(2)";
    QTest::newRow("a lone line feed is two lines") << column("varchar") << "\n"
                                                   << EnumMap {} << "multiLine(2)";
    QTest::newRow("empty pieces count") << column("varchar") << "a\n\n\n"
                                        << EnumMap {} << "multiLine(4)";
    // The cap of 8 belongs to the line feed rule. The estimate for text columns stops at 6, so an
    // 8 proves that the line feeds were looked at first.
    QTest::newRow("ten lines in a text column give eight")
        << column("text") << lines(10) << EnumMap {} << "multiLine(8)";
    QTest::newRow("line feeds come before the numeric rule")
        << column("int4") << "1\n2" << EnumMap {} << "multiLine(2)";
    // Two is below the minimum of 3 that json columns get from the estimate, so this result can
    // come from the line feed rule alone.
    QTest::newRow("line feeds come before the json estimate")
        << column("json") << "1\n2" << EnumMap {} << "multiLine(2)";

    // The expected values fit one line per 80 characters, held between 2 and 6: 400 / 80 = 5, 1000
    // gives 12 and is cut to 6, and 50 is lifted to 2.
    QTest::newRow("text of 400 characters")
        << column("text") << QString(400, 'x') << EnumMap {} << "multiLine(5)";
    QTest::newRow("text of 1000 characters stops at 6")
        << column("text") << QString(1000, 'x') << EnumMap {} << "multiLine(6)";
    QTest::newRow("text of 50 characters starts at 2")
        << column("text") << QString(50, 'x') << EnumMap {} << "multiLine(2)";
    QTest::newRow("empty text") << column("text") << "" << EnumMap {} << "multiLine(2)";
    QTest::newRow("TEXT is compared in lower case")
        << column("TEXT") << QString(400, 'x') << EnumMap {} << "multiLine(5)";

    // json, jsonb and xml use the range 3 to 10, so even two characters get three lines.
    QTest::newRow("a bare number in json")
        << column("json") << "42" << EnumMap {} << "multiLine(3)";
    QTest::newRow("jsonb of 400 characters")
        << column("jsonb") << QString(400, 'x') << EnumMap {} << "multiLine(5)";
    // 2000 / 80 would be 25 lines, well past the upper limit.
    QTest::newRow("xml stops at 10")
        << column("xml") << QString(2000, 'x') << EnumMap {} << "multiLine(10)";
    QTest::newRow("JSONB in capitals") << column("JSONB") << "1" << EnumMap {} << "multiLine(3)";

    QTest::newRow("uuid") << column("uuid") << "0e3f" << EnumMap {} << "singleLine(320)";
    QTest::newRow("UUID") << column("UUID") << "0e3f" << EnumMap {} << "singleLine(320)";
    QTest::newRow("date") << column("date") << "2024-01-01" << EnumMap {} << "singleLine(280)";
    QTest::newRow("time") << column("time") << "10:00" << EnumMap {} << "singleLine(280)";
    QTest::newRow("timetz") << column("timetz") << "10:00+01" << EnumMap {} << "singleLine(280)";
    // The 3 in parentheses is a precision. Read as a length it would give a width of 180, so the
    // type name has to decide before the declared length does.
    QTest::newRow("timestamp(3)") << column("timestamp", "timestamp(3) without time zone") << "x"
                                  << EnumMap {} << "singleLine(280)";
    QTest::newRow("TimestampTZ") << column("TimestampTZ") << "x" << EnumMap {} << "singleLine(280)";
    QTest::newRow("interval") << column("interval") << "1 day" << EnumMap {} << "singleLine(220)";

    QTest::newRow("int4") << column("int4") << "7" << EnumMap {} << "numeric";
    QTest::newRow("money") << column("money") << "$1.00" << EnumMap {} << "numeric";
    // declaredLength() reads 10 from this type, which would mean singleLine(180) if the numeric
    // rule did not come first.
    QTest::newRow("numeric(10,2) is numeric, not a width")
        << column("numeric", "numeric(10,2)") << "1.50" << EnumMap {} << "numeric";
    QTest::newRow("INT4 is not numeric")
        << column("INT4") << "7" << EnumMap {} << "singleLine(unbounded)";

    // These rows sit on both sides of each step: up to 20 gives 180, up to 64 gives 320, up to 128
    // gives 460, and beyond that there is no maximum width.
    QTest::newRow("length 20") << column("varchar", "varchar(20)") << "x" << EnumMap {}
                               << "singleLine(180)";
    QTest::newRow("length 21") << column("varchar", "varchar(21)") << "x" << EnumMap {}
                               << "singleLine(320)";
    QTest::newRow("length 64") << column("varchar", "varchar(64)") << "x" << EnumMap {}
                               << "singleLine(320)";
    QTest::newRow("length 65") << column("varchar", "varchar(65)") << "x" << EnumMap {}
                               << "singleLine(460)";
    QTest::newRow("length 128") << column("varchar", "varchar(128)") << "x" << EnumMap {}
                                << "singleLine(460)";
    QTest::newRow("length 129") << column("varchar", "varchar(129)") << "x" << EnumMap {}
                                << "singleLine(unbounded)";
    QTest::newRow("no length") << column("varchar", "character varying") << "x" << EnumMap {}
                               << "singleLine(unbounded)";
    // The minus sign is parsed, not rejected, so -3 arrives as a length and falls under the first
    // step, 20 or less.
    QTest::newRow("a negative length is short")
        << column("bpchar", "character(-3)") << "x" << EnumMap {} << "singleLine(180)";
}

void TestCellValueEditor::editorKind()
{
    // QFETCH looks the cell up by the variable's name, so these names must equal the column names
    // in the _data slot.
    QFETCH(ColumnInfo, column);
    QFETCH(QString, value);
    QFETCH(EnumMap, enums);
    QFETCH(QString, expected);
    QCOMPARE(describe(CellValueEditorRules::editorKind(column, value, enums)), expected);
}

void TestCellValueEditor::presentation_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<QString>("expected");

    // A typed empty optional, because the cell's type must be the column's type and a bare
    // std::nullopt would not be.
    const std::optional<QString> absent;
    QTest::newRow("NULL in text") << column("text") << absent << "null";
    QTest::newRow("NULL in bool") << column("bool") << absent << "null";
    QTest::newRow("NULL in bytea") << column("bytea") << absent << "null";
    QTest::newRow("NULL in an enum") << enumColumn(QStringList {"a"}) << absent << "null";
    QTest::newRow("NULL in json") << column("json") << absent << "null";
    // The optional is spelled out since a literal would be stored as QString and not match the
    // column. An engaged empty string goes on to the text rule and its minimum of 2.
    QTest::newRow("empty text is not NULL")
        << column("text") << std::optional<QString>("") << "multiLine(2)";
    QTest::newRow("an array in a text column")
        << column("text") << std::optional<QString>("[1,2]") << "json";
    // Text that parses as an object or array is shown as JSON whatever the column's type, here
    // with spaces around it and in a numeric column.
    QTest::newRow("an object in an int4 column")
        << column("int4") << std::optional<QString>(" {\"a\": 1} ") << "json";
    QTest::newRow("an array in a bool column")
        << column("bool") << std::optional<QString>("[true]") << "json";
    QTest::newRow("an array in an enum column")
        << enumColumn(QStringList {"a"}) << std::optional<QString>("[]") << "json";
    // A bare scalar stays with the editor kinds, even in a json column, and gets that type's
    // minimum of three lines.
    QTest::newRow("a bare number in json")
        << column("json") << std::optional<QString>("42") << "multiLine(3)";
    QTest::newRow("a bare string in jsonb")
        << column("jsonb") << std::optional<QString>("\"s\"") << "multiLine(3)";
    QTest::newRow("null in json is text")
        << column("json") << std::optional<QString>("null") << "multiLine(3)";
    QTest::newRow("an open brace that does not parse")
        << column("jsonb") << std::optional<QString>("{\"a\": ") << "multiLine(3)";
}

void TestCellValueEditor::presentation()
{
    QFETCH(ColumnInfo, column);
    QFETCH(std::optional<QString>, value);
    QFETCH(QString, expected);
    // The map is left empty, so the enum rows depend on the column's own labels.
    QCOMPARE(describe(CellValueEditorRules::presentation(column, value, {})), expected);
}

void TestCellValueEditor::declaredLength_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<std::optional<qint64>>("expected");

    const std::optional<qint64> none;
    QTest::newRow("character varying(40)") << "character varying(40)" << std::optional<qint64>(40);
    // The first number before the comma counts as the length, so the scale 2 is ignored.
    QTest::newRow("numeric(10,2)") << "numeric(10,2)" << std::optional<qint64>(10);
    QTest::newRow("spaces inside") << "varchar( 64 )" << std::optional<qint64>(64);
    QTest::newRow("tabs inside") << "varchar(\t64\t)" << std::optional<qint64>(64);
    QTest::newRow("text") << "text" << none;
    QTest::newRow("varchar(max)") << "varchar(max)" << none;
    QTest::newRow("closing before opening") << ")(" << none;
    // The first opening and the first closing parenthesis are looked up separately; when the
    // closing one comes first, the valid pair behind it is not tried.
    QTest::newRow("the first ) before the first (") << "a)b(3)" << none;
    QTest::newRow("no closing") << "varchar(40" << none;
    QTest::newRow("empty parentheses") << "varchar()" << none;
    QTest::newRow("only spaces") << "varchar(  )" << none;
    // Empty pieces are dropped before the first one is taken, so 5 moves to the front. With commas
    // alone nothing remains.
    QTest::newRow("empty first piece") << "(,5)" << std::optional<qint64>(5);
    QTest::newRow("only commas") << "(,,)" << none;
    QTest::newRow("plus sign") << "(+5)" << std::optional<qint64>(5);
    QTest::newRow("minus sign") << "(-3)" << std::optional<qint64>(-3);
    QTest::newRow("a sign alone") << "(-)" << none;
    // Spaces and tabs around the number are trimmed, but a line feed is not, on either side.
    QTest::newRow("line feed inside") << "varchar(\n40)" << none;
    QTest::newRow("line feed at the end") << "varchar(40\n)" << none;
    QTest::newRow("a space between digits") << "(4 0)" << none;
    QTest::newRow("the first pair counts") << "(5)(6)" << std::optional<qint64>(5);
    // Twenty digits exceed qint64, whose maximum has nineteen, and overflow must give no length
    // rather than a wrapped or clamped one.
    QTest::newRow("too large for an integer") << "(99999999999999999999)" << none;
    QTest::newRow("non-ASCII digits") << QStringLiteral("(\u0664\u0660)") << none;
}

void TestCellValueEditor::declaredLength()
{
    QFETCH(QString, dataType);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(CellValueEditorRules::declaredLength(dataType), expected);
}

void TestCellValueEditor::estimatedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty gives the minimum") << "" << 3 << 10 << 3;
    QTest::newRow("400 characters") << QString(400, 'x') << 2 << 6 << 5;
    QTest::newRow("1000 characters") << QString(1000, 'x') << 2 << 6 << 6;
    QTest::newRow("50 characters") << QString(50, 'x') << 2 << 6 << 2;
    // Nine characters are less than one line by length, but four line feeds make five lines: the
    // larger of the two estimates counts.
    QTest::newRow("short text counts its lines") << "a\nb\nc\nd\ne" << 2 << 10 << 5;
    // 62 characters of numbered lines plus 100 make 162, about two lines by length, so the nine
    // real lines win.
    QTest::newRow("long text with more lines than its length says")
        << lines(9) + QString(100, 'x') << 2 << 20 << 9;
    // The reverse case: two real lines, but 800 characters in total, and 800 / 80 = 10.
    QTest::newRow("long text with fewer lines than its length says")
        << "a\n" + QString(798, 'x') << 2 << 20 << 10;
    QTest::newRow("ten lines within 2 to 6") << lines(10) << 2 << 6 << 6;
}

void TestCellValueEditor::estimatedLines()
{
    QFETCH(QString, text);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, expected);
    QCOMPARE(CellValueEditorRules::estimatedLines(text, minimum, maximum), expected);
}

VANTOREL_TEST_MAIN(TestCellValueEditor)
#include "tst_cell_value_editor.moc"
