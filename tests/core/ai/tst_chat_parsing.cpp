/*
 * Checks how a chat answer is cut into text, SQL and chart blocks, how chart JSON becomes a
 * ChartSpec, and how messages and their observable parts behave around those blocks. The describe
 * overloads flatten a result into short strings, so a data row can spell out what it expects and a
 * failed comparison prints readably. The answers listed for the whole parse and for the hostile
 * cases run a second time through GrowingChatBlocks, which must end in the same blocks as a parse
 * of the complete text. The later tests build segments, proposals and messages by hand to check
 * replaced text, the choice of the latest result and change signals.
 */
#include "fixtures/TestSupport.h"

#include "core/ai/ChatBlockParser.h"
#include "core/ai/ChatMessage.h"
#include "core/ai/ProseSegment.h"
#include "core/store/ChartSpec.h"

#include <QSet>
#include <QSignalSpy>

using namespace vantorel;

namespace {

// Gives kind, x, y and title in that order, y joined by commas and "-" for an absent title: a bar
// chart of n over d reads "bar|d|n|-". A title that is present but empty leaves the last field
// empty instead.
QString describe(const ChartSpec &spec)
{
    // One arg() call with four strings fills the places in a single pass, so a column name that
    // itself holds "%1" is not filled in again.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(rawValue(spec.type), spec.x, spec.y.join(u','),
             spec.title.value_or(QStringLiteral("-")));
}

// A refused spec reads "none", which cannot be confused with a described one, since that has at
// least three bars.
QString describe(const std::optional<ChartSpec> &spec)
{
    return spec ? describe(*spec) : QStringLiteral("none");
}

// Keeps the blocks in their order, one entry per block. The last branch takes whatever is neither
// text nor chart as SQL and dereferences its proposal, so a further kind of block needs its own
// branch before it.
QStringList describe(const QList<ChatBlock> &blocks)
{
    QStringList lines;
    for (const ChatBlock &block : blocks) {
        if (const auto *text = std::get_if<ChatBlock::Text>(&block.value))
            lines.append(QStringLiteral("text:") + text->text);
        else if (const auto *chart = std::get_if<ChatBlock::Chart>(&block.value))
            lines.append(QStringLiteral("chart:") + describe(chart->spec));
        else
            lines.append(QStringLiteral("sql:") + block.proposal()->sql());
    }
    return lines;
}

// A proposal in the given state: "ok:<name>" succeeded with a result whose sql is the name,
// "fail", "idle" or "running".
std::shared_ptr<SQLProposal> proposalIn(const QString &state)
{
    // The SQL is the same in each state, so tests tell proposals apart by the result. A state that
    // no branch below names, "idle" among them, leaves the proposal as make() built it.
    auto proposal = SQLProposal::make(QStringLiteral("select 1"));
    if (state.startsWith(QLatin1String("ok:"))) {
        QueryResult result;
        // Drops the three characters of "ok:", so "ok:tool" gives a result whose sql is "tool".
        result.sql = state.sliced(3);
        proposal->setRun(RunState::success(result, 0));
    } else if (state == QLatin1String("fail")) {
        proposal->setRun(RunState::failed(QStringLiteral("boom")));
    } else if (state == QLatin1String("running")) {
        proposal->setRun(RunState::running());
    }
    return proposal;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data", and QFETCH picks
// the row's values by column name, so a renamed column must change in both.
class ChatParsingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseChatBlocks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("blocks");

        // The outer white space of a body goes while the indent of its second line stays, and the
        // blank line between "Done." and "Bye." does not split the text.
        QTest::newRow("prose, sql, prose")
            << "Here you go:\n\n```sql\n  SELECT *\n    FROM t;  \n```\nDone.\n\nBye."
            << QStringList {"text:Here you go:", "sql:SELECT *\n    FROM t;", "text:Done.\n\nBye."};
        QTest::newRow("tag in capitals") << "```SQL\nselect 2\n```" << QStringList {"sql:select 2"};
        QTest::newRow("tag with blanks")
            << "```  PostgreSQL \t\nselect 3\n```" << QStringList {"sql:select 3"};
        QTest::newRow("indented fence")
            << "  \t```sqlite\nselect 3\n  ```  " << QStringList {"sql:select 3"};
        // This tag does not count as SQL, so the body becomes a text. It is not merged with its
        // neighbours: the three pieces stay three blocks.
        QTest::newRow("pgsql is text")
            << "a\n```pgsql\nselect 4\n```\nb" << QStringList {"text:a", "text:select 4", "text:b"};
        // The whole rest of the opening line is the tag, so "sql query" is not "sql" and the
        // statement becomes plain text.
        QTest::newRow("tag followed by words")
            << "```sql query\nselect 5\n```" << QStringList {"text:select 5"};
        QTest::newRow("untagged fence") << "```\n\ncode\n\n```" << QStringList {"text:code"};
        // A body of white space gives no block, yet the fence still separates the two texts around
        // it.
        QTest::newRow("blank sql fence")
            << "before\n```sql\n  \n\n```\nafter" << QStringList {"text:before", "text:after"};
        // Without a closing fence the statement may be incomplete, so it comes out as text and not
        // as a proposal that could be run.
        QTest::newRow("unterminated sql fence")
            << "Try:\n```sql\nselect 6\nfrom t"
            << QStringList {"text:Try:", "text:select 6\nfrom t"};
        // A line of backticks ends the open SQL fence even when a tag follows them, so "select 7"
        // counts as closed and becomes a proposal.
        QTest::newRow("fence inside an open sql fence")
            << "```sql\nselect 7\n```python\nprint()\n```"
            << QStringList {"sql:select 7", "text:print()"};
        // Chart fences are cut out before the rest is split into lines, and their charts are added
        // after the other blocks. What stood on both sides joins up: "Intro " and " tail" give two
        // blanks in a row, and the line ends around the second chart leave "middle\n\nend".
        QTest::newRow("chart fences go last, halves of a line join")
            << "Intro ```chart {\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}``` tail\n"
               "```sql\nselect 8\n```\nmiddle\n"
               "```chart\n{\"type\":\"line\",\"x\":\"d\",\"y\":[\"a\",\"b\"],\"title\":\"T\"}\n```"
               "\n"
               "end"
            << QStringList {"text:Intro  tail", "sql:select 8", "text:middle\n\nend",
                            "chart:bar|d|n|-", "chart:line|d|a,b|T"};
        // Both the tag and the kind are matched whatever their case, and label and value stand in
        // for x and y.
        QTest::newRow("capital CHART over several lines")
            << "See:\n```CHART\n{\n  \"type\": \"Pie\",\n  \"label\": \"k\",\n  \"value\": "
               "\"v\"\n}\n```"
            << QStringList {"text:See:", "chart:pie|k|v|-"};
        // "area" is no known kind, so no chart results, but the fence is cut out all the same: "a
        // " and " b" join to "a  b".
        QTest::newRow("unreadable chart caught by the pattern disappears")
            << "a ```chart {\"type\":\"area\",\"x\":\"d\",\"y\":\"n\"}``` b"
            << QStringList {"text:a  b"};
        // The blank before the tag keeps the early cut from matching. The line pass then reads the
        // fence, which is why this chart stays between the two texts instead of going last.
        QTest::newRow("chart fence the pattern misses stays in place")
            << "first\n``` chart\n{\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}\n```\nlast"
            << QStringList {"text:first", "chart:bar|d|n|-", "text:last"};
        // The body does not start with a brace, so the line pass gets it. Unlike an unterminated
        // SQL fence, a refused chart does not fall back to text.
        QTest::newRow("unreadable chart in the line pass adds nothing")
            << "```chart\nnote {\"type\":\"bar\"}\n```" << QStringList {};
        QTest::newRow("CRLF") << "Intro\r\n```sql\r\nselect 9\r\n```\r\nDone\r\n"
                              << QStringList {"text:Intro", "sql:select 9", "text:Done"};
        // Trimming touches the two ends of a text and nothing within: the blanks after "two", the
        // line holding a tab and the indent of "three" survive.
        QTest::newRow("a text keeps its inner lines, blank ones and indents")
            << "\n\n  one\n\n\n    two  \n\t\n three\n\n```sql\nselect 1\n```\n  \n"
            << QStringList {"text:one\n\n\n    two  \n\t\n three", "sql:select 1"};
        // A CR ends a line only together with the LF after it. In "select 1\r\r\n" the first CR
        // belongs to the line and goes when the body is trimmed.
        QTest::newRow("a lone carriage return stays in its line")
            << "a\rb\r\n```sql\r\nselect 1\r\r\n```\r\nc\r"
            << QStringList {"text:a\rb", "sql:select 1", "text:c"};
        QTest::newRow("fence opened on the last line")
            << "before\n```sql" << QStringList {"text:before"};
        // The chart fence starts at the last three of the four backticks, so the first one is left
        // behind in the text.
        QTest::newRow("four backticks before chart")
            << "x ````chart {\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}``` y"
            << QStringList {"text:x ` y", "chart:bar|d|n|-"};
        QTest::newRow("chart fence after many plain fences")
            << "```\na\n```\n```py\nb\n```\n```ChArT {\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}```"
            << QStringList {"text:a", "text:b", "chart:bar|d|n|-"};
        QTest::newRow("empty") << "" << QStringList {};
        // U+3000, the ideographic space, counts as white space too, so nothing remains to make a
        // text of.
        QTest::newRow("blank lines") << "  \n\t\n \u3000\n" << QStringList {};
    }

    void parseChatBlocks()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, blocks);
        const QList<ChatBlock> parsed = vantorel::parseChatBlocks(answer);
        QCOMPARE(describe(parsed), blocks);

        QSet<QUuid> ids;
        for (const ChatBlock &block : parsed) {
            ids.insert(block.id());
            if (SQLProposal *proposal = block.proposal()) {
                // Parsing must not start or mark anything: a fresh proposal is idle, no demo, not
                // observed and without a task. It also shares its id with the block that carries
                // it.
                QVERIFY(proposal->run().isIdle());
                QVERIFY(!proposal->demo());
                QVERIFY(!proposal->observed());
                QVERIFY(!proposal->runTask());
                QCOMPARE(proposal->id(), block.id());
            }
        }
        // A set drops duplicates, so three blocks of which two share an id would give 2 against 3.
        QCOMPARE(ids.size(), parsed.size());
    }

    // Answers whose shape once cost a search to the end of the text per opening, or more.
    void hostileAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("blocks");
        const QString chart = QStringLiteral("```chart {\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}```");

        // Twelve characters repeated 20000 times make 240000. With no close anywhere the answer
        // must come back unchanged, as one text.
        QTest::newRow("chart openings that never close")
            << QStringLiteral("a ```chart {").repeated(20000) << QStringList {"text:" + QStringLiteral("a ```chart {").repeated(20000)};
        // The first opening pairs with the single close at the end, so the later openings fall
        // inside its JSON and spoil it. The chart is refused and "x" is what remains.
        QTest::newRow("chart openings, then one that closes")
            << QStringLiteral("x ```chart {").repeated(3) + "\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}```"
            << QStringList {"text:x"};
        // The blanks left between the cut-out charts add up to white space, which gives no text
        // block.
        QTest::newRow("many charts") << (chart + " ").repeated(500)
                                     << QStringList(500, "chart:bar|d|n|-");
        QTest::newRow("braces without fences")
            << "```chart " + QStringLiteral("{ } ").repeated(20000)
            << QStringList {};
        QTest::newRow("unclosed sql fence")
            << "```sql\n" + QStringLiteral("select 1;\n").repeated(20000)
            << QStringList {"text:" + QStringLiteral("select 1;\n").repeated(20000).trimmed()};
        QTest::newRow("fence lines only")
            << QStringLiteral("```sql\n").repeated(20001) << QStringList {};
        // A brace straight after an opening brace is not valid JSON, so the chart is refused, and
        // nothing of it shows up as text.
        QTest::newRow("deep JSON in a chart") << "```chart " + QString(5000, u'{') + QString(5000, u'}') + "```"
                                              << QStringList {};
    }

    void hostileAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, blocks);
        QCOMPARE(describe(vantorel::parseChatBlocks(answer)), blocks);
    }

    // Read as it streams, piece by piece, an answer ends in the blocks a parse of its whole
    // text gives, wherever the pieces cut it: inside a line end, a fence's backticks, a chart
    // fence's tag, its JSON or the white space before its close. The answers above, and some
    // made to be cut where a piece cannot tell yet what it holds.
    void growingParseEndsAsAWholeParse_data()
    {
        // Rows added to either table run here as well, so a new answer there must also survive
        // being cut into pieces.
        parseChatBlocks_data();
        hostileAnswers_data();
        const QString bar = QStringLiteral("{\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\"}");
        // The title-like value holds a brace, blanks and two backticks, which looks like the start
        // of a close until the "x" arrives. The real close follows the second brace, after a
        // blank, a line end and another blank.
        QTest::newRow("chart close after white space and a false close")
            << "a ```chart \n {\"type\":\"bar\",\"x\":\"d\",\"y\":\"n\","
               "\"t\":\"}  ``x\"} \r\n ```b\r\nc"
            << QStringList {"text:a b\nc", "chart:bar|d|n|-"};
        // "char" and "chartx" share their first letters with the chart tag but are ordinary tags.
        // The first body becomes text, and the second fence opens on the last line and has no
        // body.
        QTest::newRow("a tag that only begins like chart")
            << "```char\nx\n```\n```chartx " + bar + "```" << QStringList {"text:x"};
        QTest::newRow("answer ends in backticks") << "a\n``" << QStringList {"text:a\n``"};
        // While the answer grows, these characters could still become a chart fence. At the end
        // they must come out as text, with their case unchanged.
        QTest::newRow("answer ends in a partial tag")
            << "a ```CHa" << QStringList {"text:a ```CHa"};
        QTest::newRow("answer ends before the brace")
            << "a ```chart  \n" << QStringList {"text:a ```chart"};
        // Cutting out the fence brings the CR and the LF together, and they then count as one line
        // end. Line ends therefore have to be found in the text that is left after the cut.
        QTest::newRow("chart fence joining a CR to a LF")
            << "a\r```chart " + bar + "```\nb" << QStringList {"text:a\nb", "chart:bar|d|n|-"};
        // The CR LF pair ends the line and becomes "\n", while the CR before it stays in the text,
        // hence "a\r\nb".
        QTest::newRow("CR before CR LF") << "a\r\r\nb\r\r\n\r\n" << QStringList {"text:a\r\nb"};
    }

    void growingParseEndsAsAWholeParse()
    {
        QFETCH(QString, answer);
        // The measure is a parse of the complete answer, so this test checks that the two ways of
        // reading agree, and the tests above check what they should give.
        const QStringList whole = describe(vantorel::parseChatBlocks(answer));
        // Pieces of one character put a cut at each position of a short answer. The long ones get
        // larger pieces, because 240000 characters would otherwise mean as many reads.
        const QList<qsizetype> pieces = answer.size() < 4000 ? QList<qsizetype> {1, 2, 5, 40}
                                                             : QList<qsizetype> {40, 4099};
        for (const qsizetype piece : pieces) {
            GrowingChatBlocks growing;
            // Each read gets the text from its beginning, not just the new piece. Ten characters
            // in pieces of five give one read of five and then finish() with all ten; an answer no
            // longer than a piece goes straight to finish().
            for (qsizetype at = piece; at < answer.size(); at += piece)
                growing.read(QStringView(answer).first(at));
            const QList<ChatBlock> blocks = growing.finish(answer);
            // One row tries several sizes, so the message names the one that failed.
            QVERIFY2(describe(blocks) == whole, qPrintable(QString::number(piece)));
            QSet<QUuid> ids;
            for (const ChatBlock &block : blocks)
                ids.insert(block.id());
            QCOMPARE(ids.size(), blocks.size());
        }
    }

    // A segment's text replaced while it streams is read afresh; its blocks are those of the
    // new text alone, and a read that finished starts over.
    void segmentBlocksFollowItsText_data()
    {
        // A step is a mark and a text: "+" appends the text, "=" puts it in place of what was
        // there.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("appended") << QStringList {"+Intro\n```sq", "+l\nselect 1\n``", "+`\nend"}
                                  << QStringList {"text:Intro", "sql:select 1", "text:end"};
        QTest::newRow("replaced by a shorter text")
            << QStringList {"+Intro\n```sql\nselect 1\n```\n", "=Other\n", "+```sql\nselect 2"}
            << QStringList {"text:Other", "text:select 2"};
        // The new text is longer than the old one, so a growing length does not prove that text
        // was merely appended.
        QTest::newRow("replaced by a longer, other text")
            << QStringList {"+Intro\n```sql\nselect 1\n```\n", "=Other words, longer than that\n",
                            "+```sql\nselect 2"}
            << QStringList {"text:Other words, longer than that", "text:select 2"};
        // Here the old text is a true beginning of the new one. The finished chart lacks x and y,
        // so it is refused and cut out, which leaves "a b".
        QTest::newRow("replaced by a longer one that starts the same")
            << QStringList {"+a ```chart {\"type\":", "=a ```chart {\"type\":\"pie\"}```b\n",
                            "+```sql\nselect 3\n```"}
            << QStringList {"text:a b", "sql:select 3"};
    }

    void segmentBlocksFollowItsText()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, blocks);
        ProseSegment segment;
        for (const QString &step : steps) {
            if (step.startsWith(u'+'))
                segment.appendText(step.sliced(1));
            else
                segment.setText(step.sliced(1));
        }
        segment.parseBlocks();
        // Blocks are optional, and the lines below dereference them, so their presence is checked
        // first.
        QVERIFY(segment.blocks());
        QCOMPARE(describe(*segment.blocks()), blocks);
        QCOMPARE(describe(*segment.blocks()), describe(vantorel::parseChatBlocks(segment.text())));
        // Parsed again, it reads the whole text once more.
        segment.parseBlocks();
        QCOMPARE(describe(*segment.blocks()), blocks);
    }

    void parseLenientChartSpec_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("spec");

        QTest::newRow("plain") << R"({"type":"bar","x":"d","y":["a","b"],"title":"T"})"
                               << "bar|d|a,b|T";
        QTest::newRow("kind in capitals") << R"({"type":"LiNe","x":"d","y":["n"]})"
                                          << "line|d|n|-";
        QTest::newRow("label and value") << R"({"type":"pie","label":"k","value":"v"})"
                                         << "pie|k|v|-";
        QTest::newRow("category and values")
            << R"({"type":"bar","category":"c","values":["a","b"],"extra":1})"
            << "bar|c|a,b|-";
        // An empty list is refused, while the empty text in the next row is accepted and shows as
        // an empty third field.
        QTest::newRow("empty y list") << R"({"type":"bar","x":"d","y":[]})"
                                      << "none";
        QTest::newRow("empty y text") << R"({"type":"bar","x":"d","y":""})"
                                      << "bar|d||-";
        // An x that is not text counts as missing, so label takes its place. An empty x is text:
        // it wins over label and then makes the spec invalid.
        QTest::newRow("numeric x with label") << R"({"type":"bar","x":3,"label":"k","y":"v"})"
                                              << "bar|k|v|-";
        QTest::newRow("empty x is not replaced by label")
            << R"({"type":"bar","x":"","label":"k","y":"v"})"
            << "none";
        // Unlike x, a y that is present with the wrong type, null included, refuses the spec even
        // though a usable values or value stands beside it.
        QTest::newRow("numeric y beside valid values")
            << R"({"type":"bar","x":"d","y":5,"values":["a"]})"
            << "none";
        QTest::newRow("null y beside valid value")
            << R"({"type":"bar","x":"d","y":null,"value":"a"})"
            << "none";
        // One entry that is not text refuses the whole list; "a" is not kept on its own.
        QTest::newRow("y list holding a number") << R"({"type":"bar","x":"d","y":["a",1]})"
                                                 << "none";
        // The title is optional, so a wrong type merely drops it.
        QTest::newRow("non-text title") << R"({"type":"bar","x":"d","y":"n","title":7})"
                                        << "bar|d|n|-";
        QTest::newRow("unknown kind") << R"({"type":"area","x":"d","y":"n"})"
                                      << "none";
        QTest::newRow("kind not text") << R"({"type":1,"x":"d","y":"n"})"
                                       << "none";
        QTest::newRow("no y") << R"({"type":"bar","x":"d"})"
                              << "none";
        QTest::newRow("no x") << R"({"type":"bar","y":"n"})"
                              << "none";
        QTest::newRow("array") << R"([{"type":"bar","x":"d","y":"n"}])"
                               << "none";
        QTest::newRow("not json") << "{type: bar}"
                                  << "none";
    }

    void parseLenientChartSpec()
    {
        QFETCH(QString, json);
        QFETCH(QString, spec);
        QCOMPARE(describe(vantorel::parseLenientChartSpec(json)), spec);
    }

    // What a model may write is read leniently; the stored form of a pinned chart is not.
    void storedChartFormIsStrict_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<bool>("stored");
        QTest::newRow("exact") << R"({"type":"line","x":"d","y":["n"]})" << true << true;
        QTest::newRow("kind in capitals")
            << R"({"type":"Line","x":"d","y":["n"]})" << true << false;
        QTest::newRow("y as one text") << R"({"type":"line","x":"d","y":"n"})" << true << false;
        QTest::newRow("label for x") << R"({"type":"line","label":"d","y":["n"]})" << true << false;
    }

    void storedChartFormIsStrict()
    {
        QFETCH(QString, json);
        QFETCH(bool, lenient);
        QFETCH(bool, stored);
        QCOMPARE(vantorel::parseLenientChartSpec(json).has_value(), lenient);
        // Both readers get the same JSON, so a row that differs in the two columns shows what
        // leniency adds: the case of the kind, a single text for y, and label for x.
        QCOMPARE(ChartSpec::fromJsonText(json.toUtf8()).has_value(), stored);
    }

    void chartSpecIdentityCoversEveryField()
    {
        const ChartSpec spec {ChartSpec::Kind::bar,
                              QStringLiteral("d"),
                              {QStringLiteral("a"), QStringLiteral("b")},
                              std::nullopt};
        ChartSpec reordered = spec;
        reordered.y = {QStringLiteral("b"), QStringLiteral("a")};
        ChartSpec titled = spec;
        // The title is now present but empty, which must count as different from no title.
        titled.title = QString();
        QVERIFY(spec != reordered);
        QVERIFY(spec != titled);
        // Unequal values may in general share a hash. These checks show that the order of y and
        // the presence of a title enter into it, for these values.
        QVERIFY(qHash(spec) != qHash(reordered));
        QVERIFY(qHash(spec) != qHash(titled));
        QCOMPARE(qHash(spec), qHash(ChartSpec(spec)));
        QVERIFY(!spec.toJson().contains(QStringLiteral("title")));
        // Together with the check above this keeps the two cases apart in storage: no title writes
        // no key, an empty title is written and comes back equal.
        QCOMPARE(ChartSpec::fromJsonText(titled.toJsonText()), titled);
    }

    void latestSuccessfulResult_data()
    {
        QTest::addColumn<QStringList>("toolRuns");
        // Each segment: "-" for blocks not parsed yet, else its SQL blocks' states.
        QTest::addColumn<QStringList>("segments");
        // The sql of the expected result, or an empty string when there should be none.
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QStringList {} << QStringList {} << "";
        QTest::newRow("unparsed prose") << QStringList {"fail"} << QStringList {"-"} << "";
        QTest::newRow("no success")
            << QStringList {"idle", "running"} << QStringList {"fail"} << "";
        QTest::newRow("tool run when the block failed")
            << QStringList {"ok:tool"} << QStringList {"fail"} << "tool";
        // A successful block is preferred to a successful tool run, wherever the failed blocks
        // stand.
        QTest::newRow("later block wins over the tool run")
            << QStringList {"ok:tool"} << QStringList {"fail", "ok:block"} << "block";
        // Going back from the end, "running" is passed over and "second" is found before "first"
        // and before the tool run.
        QTest::newRow("last successful block")
            << QStringList {"ok:tool"} << QStringList {"ok:first,fail", "-", "ok:second,running"}
            << "second";
        // No block succeeded, so the tool runs decide: the failed last one is passed over and
        // "two" is taken before "one".
        QTest::newRow("last tool run")
            << QStringList {"ok:one", "ok:two", "fail"} << QStringList {"idle"} << "two";
    }

    void latestSuccessfulResult()
    {
        QFETCH(QStringList, toolRuns);
        QFETCH(QStringList, segments);
        QFETCH(QString, expected);

        ChatMessage message = ChatMessage::make(ChatRole::assistant);
        for (const QString &state : toolRuns)
            message.toolRuns.append(proposalIn(state));
        for (const QString &segment : segments) {
            auto prose = ProseSegment::make(QStringLiteral("text"));
            if (segment != QLatin1String("-")) {
                // A text before the proposals and a chart after them make the search step over
                // blocks that hold no proposal.
                QList<ChatBlock> blocks {ChatBlock::text(QStringLiteral("intro"))};
                for (const QString &state : segment.split(u','))
                    blocks.append(ChatBlock::sql(proposalIn(state)));
                blocks.append(ChatBlock::chart(ChartSpec {}));
                prose->setBlocks(blocks);
            }
            message.segments.append(ChatSegment::prose(prose));
            // A tool segment follows each prose segment, so the last segment of the message is not
            // the one that holds the result.
            message.segments.append(ChatSegment::tool(ToolActivity {}));
        }
        const auto result = message.latestSuccessfulResult();
        QCOMPARE(result.has_value(), !expected.isEmpty());
        if (result)
            QCOMPARE(result->sql, expected);
    }

    void observedFieldsNotify()
    {
        ProseSegment segment(QStringLiteral("a"));
        QSignalSpy text(&segment, &ProseSegment::textChanged);
        QSignalSpy blocks(&segment, &ProseSegment::blocksChanged);
        segment.setText(QStringLiteral("a"));
        QCOMPARE(text.count(), 0);
        segment.setText(QStringLiteral("ab"));
        QCOMPARE(text.count(), 1);
        // Setting blocks notifies even when nothing changes, here twice from none to none. Setting
        // an equal text does not.
        segment.setBlocks(std::nullopt);
        segment.setBlocks(std::nullopt);
        QCOMPARE(blocks.count(), 2);

        SQLProposal proposal(QStringLiteral("select 1"));
        QSignalSpy sql(&proposal, &SQLProposal::sqlChanged);
        QSignalSpy run(&proposal, &SQLProposal::runChanged);
        QSignalSpy demo(&proposal, &SQLProposal::demoChanged);
        proposal.setSql(QStringLiteral("select 1"));
        // False is what a new proposal starts with, so no signal is due; the change to true
        // further down gives the first one.
        proposal.setDemo(false);
        proposal.setObserved(true);
        proposal.setBackendPID(42);
        QCOMPARE(sql.count(), 0);
        QCOMPARE(demo.count(), 0);
        // A run that is set notifies even though the proposal was idle already, unlike sql and
        // demo.
        proposal.setRun(RunState::idle());
        QCOMPARE(run.count(), 1);
        proposal.setDemo(true);
        QCOMPARE(demo.count(), 1);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included here,
// after the class is complete.
VANTOREL_TEST_MAIN(ChatParsingTest)
#include "tst_chat_parsing.moc"
