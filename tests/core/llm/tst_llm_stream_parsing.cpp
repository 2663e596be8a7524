/*
 * Checks that a byte stream gives the same lines and server-sent events however it is cut into
 * chunks, and that oversized input raises StreamLimitError. The free helpers feed the chunks to a
 * fresh LineSplitter or SSEParser by push() and then call finish(), which is needed to get a last
 * line or event that lacks its ending. Results are collected through callbacks into lists that can
 * be compared. Small cases come from tables; recorded transcripts are then cut at each byte
 * position and into random pieces, with the uncut parse as the reference.
 */
#include "fixtures/TestSupport.h"

#include "core/ai/llm/LineSplitter.h"
#include "core/ai/llm/SSEParser.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

using namespace vantorel;

namespace {

QList<QByteArray> splitLines(const QList<QByteArray> &chunks, qsizetype maxLine = 1024)
{
    LineSplitter splitter(maxLine);
    QList<QByteArray> lines;
    // The callback gets a view, so the line is copied into a QByteArray that stays valid after the
    // callback returns.
    auto collect = [&](QByteArrayView line) { lines.append(line.toByteArray()); };
    for (const QByteArray &chunk : chunks)
        splitter.push(chunk, collect);
    // Hands over what is still pending: for "a\nb" push() yields a and this yields b, while
    // "a\nb\n" leaves nothing to add.
    splitter.finish(collect);
    return lines;
}

QList<SSEEvent> parseEvents(const QList<QByteArray> &chunks, qsizetype maxEvent = 1024 * 1024)
{
    SSEParser parser(maxEvent);
    QList<SSEEvent> events;
    auto collect = [&](const SSEEvent &event) { events.append(event); };
    for (const QByteArray &chunk : chunks)
        parser.push(chunk, collect);
    parser.finish(collect);
    return events;
}

// Flattens an event to "type|data"; an event without a type shows as "|x", not under a default
// name.
QStringList described(const QList<SSEEvent> &events)
{
    QStringList out;
    for (const SSEEvent &event : events)
        out.append(QString::fromUtf8(event.event + '|' + event.data));
    return out;
}

QByteArray transcript(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("transcripts/") + name));
    // A file that cannot be read gives an empty array, which the transcript test rejects before it
    // parses anything.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class LLMStreamParsingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("lf") << L {"a\nb\n"} << L {"a", "b"};
        QTest::newRow("crlf") << L {"a\r\nb\r\n"} << L {"a", "b"};
        QTest::newRow("crlf split between chunks") << L {"a\r", "\nb\r\n"} << L {"a", "b"};
        QTest::newRow("line over three chunks") << L {"ab", "c", "d\ne", "f\n"} << L {"abcd", "ef"};
        // The literal is broken before e because e is a hex digit and \x9F would otherwise take it
        // in.
        QTest::newRow("utf-8 sequence split") << L {"gr\xC3", "\xBC\xC3", "\x9F" "e\n"}
                                              << L {"gr\xC3\xBC\xC3\x9F" "e"};
        QTest::newRow("empty lines") << L {"\n\r\n\n"} << L {"", "", ""};
        QTest::newRow("last line without its end") << L {"a\nb"} << L {"a", "b"};
        QTest::newRow("lone cr is not a line end") << L {"a\rb\n"} << L {"a\rb"};
        QTest::newRow("empty chunks") << L {"", "a", "", "\n", ""} << L {"a"};
    }

    void splitsLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(splitLines(chunks), lines);
    }

    void limitsLineLength_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("fails");
        using L = QList<QByteArray>;
        QTest::newRow("at the limit") << L {"12345678\n"} << false;
        // The CR makes nine pending bytes against a limit of eight, but it belongs to the line end
        // and must not count.
        QTest::newRow("at the limit with crlf, split") << L {"12345678\r", "\n"} << false;
        QTest::newRow("one over, whole") << L {"123456789\n"} << true;
        // Fails as soon as the pending bytes pass the limit, before any line end arrives.
        QTest::newRow("one over, never ended") << L {"12345", "6789"} << true;
        QTest::newRow("one over at the stream's end") << L {"123456789"} << true;
    }

    void limitsLineLength()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, fails);
        bool threw = false;
        try {
            splitLines(chunks, 8);
        } catch (const StreamLimitError &) {
            threw = true;
        }
        QCOMPARE(threw, fails);
    }

    void parsesEvents_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("data only") << QByteArray("data: x\n\n") << QStringList {"|x"};
        QTest::newRow("named") << QByteArray("event: a\ndata: 1\n\n") << QStringList {"a|1"};
        QTest::newRow("multi-line data") << QByteArray("data: a\ndata: b\n\n")
                                         << QStringList {"|a\nb"};
        QTest::newRow("no space after colon") << QByteArray("data:x\n\n") << QStringList {"|x"};
        QTest::newRow("only one space is dropped") << QByteArray("data:  x\n\n")
                                                   << QStringList {"| x"};
        QTest::newRow("comment") << QByteArray(": ping\ndata: x\n\n") << QStringList {"|x"};
        QTest::newRow("leading bom") << QByteArray("\xEF\xBB\xBF" "data: x\n\n")
                                     << QStringList {"|x"};
        // Past the start the three BOM bytes become part of the field name, so that line sets no
        // data and its event is dropped.
        QTest::newRow("bom only at the start")
            << QByteArray("data: a\n\n\xEF\xBB\xBF" "data: b\n\n") << QStringList {"|a"};
        QTest::newRow("type without data is dropped")
            << QByteArray("event: a\n\ndata: x\n\n") << QStringList {"|x"};
        QTest::newRow("id and retry ignored") << QByteArray("id: 7\nretry: 10\ndata: x\n\n")
                                              << QStringList {"|x"};
        // Names the data field with an empty value, which still makes an event; what gets an event
        // dropped is having no data field, as in the row "type without data is dropped".
        QTest::newRow("field without colon") << QByteArray("data\n\n") << QStringList {"|"};
        QTest::newRow("crlf") << QByteArray("event: a\r\ndata: b\r\n\r\n") << QStringList {"a|b"};
        QTest::newRow("blank lines between") << QByteArray("\n\ndata: a\n\n\n\ndata: b\n\n")
                                             << QStringList {"|a", "|b"};
        // The SSE standard would discard this unfinished event; here finish() delivers it.
        QTest::newRow("last event lacks its blank line")
            << QByteArray("data: 1\n\ndata: [DONE]\n") << QStringList {"|1", "|[DONE]"};
        QTest::newRow("type kept per event")
            << QByteArray("event: a\ndata: 1\n\ndata: 2\n\n") << QStringList {"a|1", "|2"};
    }

    void parsesEvents()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QCOMPARE(described(parseEvents({stream})), events);
        // Byte by byte gives the same.
        QList<QByteArray> bytes;
        for (char byte : stream)
            bytes.append(QByteArray(1, byte));
        QCOMPARE(described(parseEvents(bytes)), events);
    }

    void limitsEventSize()
    {
        // Each line is within the limit; together they are not.
        const QByteArray stream = "data: 0123456789\ndata: 0123456789\n\n";
        // Each line is 16 bytes, just at the limit, but the joined data is 10 + 1 + 10 = 21 bytes.
        QVERIFY_THROWS_EXCEPTION(StreamLimitError, parseEvents({stream}, 16));
        QCOMPARE(parseEvents({stream}, 64).size(), 1);
        // A single line past the limit, never ended, fails too.
        QVERIFY_THROWS_EXCEPTION(StreamLimitError,
                                 parseEvents({"data: ", QByteArray(40, 'x')}, 16));
    }

    void transcriptReadsTheSameInAnyChunks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("lastData");
        QTest::newRow("anthropic") << "anthropic_tool_use.sse"
                                   << QByteArray(R"({"type":"message_stop"})");
        QTest::newRow("responses, crlf") << "responses_reasoning_call.sse" << QByteArray();
        QTest::newRow("chat completions, bom") << "chat_completions_tool_call.sse"
                                               << QByteArray("[DONE]");
    }

    void transcriptReadsTheSameInAnyChunks()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, lastData);
        const QByteArray bytes = transcript(file);
        QVERIFY(!bytes.isEmpty());
        const QList<SSEEvent> whole = parseEvents({bytes});
        QVERIFY(whole.size() > 3);
        // An empty lastData means the row sets no expectation for the final event.
        if (!lastData.isEmpty())
            QCOMPARE(whole.last().data, lastData);
        for (const SSEEvent &event : whole)
            QVERIFY2(event.data == "[DONE]" || event.data.startsWith('{'), event.data.constData());

        // Tries each inner boundary, including those within a CRLF, a BOM or a UTF-8 sequence. The
        // stream is parsed once per cut, so the time grows with the square of the file's length
        // and transcripts should stay short.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            QCOMPARE(parseEvents({bytes.left(cut), bytes.mid(cut)}), whole);

        // The fixed seed gives the same chunks in each run, so a failure can be repeated.
        QRandomGenerator random(4711);
        for (int round = 0; round < 50; ++round) {
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < bytes.size();) {
                // bounded(64) gives 0 to 63, so sizes run from 1 to 64 and the loop moves on each
                // time; mid() shortens the last chunk to what is left.
                const qsizetype size = 1 + random.bounded(64);
                chunks.append(bytes.mid(at, size));
                at += size;
            }
            QCOMPARE(parseEvents(chunks), whole);
        }
    }
};

VANTOREL_TEST_MAIN(LLMStreamParsingTest)
#include "tst_llm_stream_parsing.moc"
