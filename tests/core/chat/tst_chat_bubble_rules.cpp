/*
 * Checks the rules that decide how a chat message is shown: its kind of bubble, the wording and
 * state of tool rows, when the typing indicator, setup button and reasoning appear, the flags of a
 * card, and what a chart pins. The rules are plain functions of a message and a few flags, so the
 * tests build messages in memory and compare return values. No query is run; helpers put proposals
 * straight into a finished state. The last test covers how a message picks its latest successful
 * proposal, and with it the result a chart draws.
 */
#include "core/chat/ChatBubbleRules.h"

#include <QtTest>

using namespace vantorel;
using namespace vantorel::ChatBubbleRules;

// The data tables below store these types in columns, which Qt Test handles through the meta-type
// system.
Q_DECLARE_METATYPE(vantorel::ChatBubbleRules::BubbleKind)
Q_DECLARE_METATYPE(vantorel::ChatBubbleRules::ToolRowState)
Q_DECLARE_METATYPE(vantorel::ChatBubbleRules::CardSource)
Q_DECLARE_METATYPE(vantorel::ChatRole)

namespace {

// A result with one row and one column. The SQL text is the part that matters, because tests tell
// by it which result they were handed.
QueryResult resultOf(const QString &sql)
{
    QueryResult result;
    result.columns.append({QStringLiteral("n"), QStringLiteral("int4")});
    result.rows = RowStore::fromRows({Row {QStringLiteral("1")}});
    result.fullRowCount = 1;
    result.sql = sql;
    return result;
}

// Sets the run state directly, as if the statement had already finished. A successful proposal
// carries a result marked with its own SQL; a failed one gets a message instead.
std::shared_ptr<SQLProposal> ranWith(const QString &sql, bool succeeded)
{
    auto proposal = SQLProposal::make(sql);
    proposal->setRun(succeeded ? RunState::success(resultOf(sql), 1)
                               : RunState::failed(QStringLiteral("no")));
    return proposal;
}

// An answer whose segments are described by a list: "tool", or the text of a prose segment;
// "card" is a parsed segment holding only a card, with no text.
ChatMessage answerWith(const QStringList &segments)
{
    ChatMessage message = ChatMessage::make(ChatRole::assistant);
    for (const QString &segment : segments) {
        // "tool" and "card" are taken as keywords, so neither can be used as prose. An empty
        // string is not skipped: it makes a prose segment that exists but has no text.
        if (segment == QLatin1String("tool")) {
            message.segments.append(ChatSegment::tool({}));
        } else if (segment == QLatin1String("card")) {
            auto prose = ProseSegment::make();
            prose->setBlocks(QList {ChatBlock::sql(SQLProposal::make(QStringLiteral("SELECT 1")))});
            message.segments.append(ChatSegment::prose(prose));
        } else {
            message.segments.append(ChatSegment::prose(ProseSegment::make(segment)));
        }
    }
    return message;
}

} // namespace

class ChatBubbleRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindTriesManualSQLFirst_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<ChatRole>("role");
        QTest::addColumn<BubbleKind>("kind");
        QTest::newRow("manual, user") << true << ChatRole::user << BubbleKind::manualSQL;
        QTest::newRow("manual, assistant") << true << ChatRole::assistant << BubbleKind::manualSQL;
        QTest::newRow("assistant") << false << ChatRole::assistant << BubbleKind::assistant;
        QTest::newRow("user") << false << ChatRole::user << BubbleKind::user;
    }

    void kindTriesManualSQLFirst()
    {
        QFETCH(bool, manual);
        QFETCH(ChatRole, role);
        ChatMessage message = ChatMessage::make(role, QStringLiteral("SELECT 1"));
        // The proposal makes a message manual, not its wording. All rows use the text "SELECT 1",
        // and the plain user row still expects a user bubble.
        if (manual)
            message.manualSQL = SQLProposal::make(QStringLiteral("SELECT 1"));
        QFETCH(BubbleKind, kind);
        QCOMPARE(bubbleKind(message), kind);
    }

    void toolLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("list_tables") << "list_tables" << "Listing tables…";
        QTest::newRow("describe_table") << "describe_table" << "Describing table…";
        QTest::newRow("list_foreign_keys") << "list_foreign_keys" << "Reading foreign keys…";
        // run_sql has no wording of its own and takes the general form: "Running ", the name, then
        // the ellipsis.
        QTest::newRow("run_sql") << "run_sql" << "Running run_sql…";
        // Names are matched exactly. A different case or a trailing space misses the special
        // wording, and the name is then put in unchanged, space included.
        QTest::newRow("other case") << "List_Tables" << "Running List_Tables…";
        QTest::newRow("trailing space") << "list_tables " << "Running list_tables …";
        QTest::newRow("empty") << "" << "Running …";
        // The name is not escaped, so the label has to be displayed as plain text for the tags to
        // appear as written.
        QTest::newRow("markup stays text") << "<b>x</b>" << "Running <b>x</b>…";
    }

    void toolLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(toolActivityLabel(name), label);
    }

    void toolRowStates_data()
    {
        QTest::addColumn<bool>("done");
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::addColumn<ToolRowState>("state");
        const std::optional<QString> none;
        QTest::newRow("running") << false << none << ToolRowState::running;
        QTest::newRow("done") << true << none << ToolRowState::done;
        // A failure outranks the done flag: the state is failed whether done is true or false.
        QTest::newRow("failed, done") << true << std::optional<QString>(QStringLiteral("boom"))
                                      << ToolRowState::failed;
        QTest::newRow("failed, open") << false << std::optional<QString>(QStringLiteral("boom"))
                                      << ToolRowState::failed;
        // What counts is that a failure is present, not that it says something. An optional
        // holding an empty string is still a failure, unlike an empty optional.
        QTest::newRow("empty failure") << true << std::optional<QString>(QString())
                                       << ToolRowState::failed;
    }

    void toolRowStates()
    {
        QFETCH(bool, done);
        QFETCH(std::optional<QString>, failure);
        QFETCH(ToolRowState, state);
        ToolActivity activity;
        activity.name = QStringLiteral("run_sql");
        activity.done = done;
        activity.failure = failure;
        QCOMPARE(toolRowState(activity), state);
    }

    void typingIndicator_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<bool>("isStreaming");
        QTest::addColumn<bool>("shown");
        // In the last message, while it streams, the indicator stays until some prose segment
        // holds a character. Tool rows, empty prose and cards do not count as text.
        QTest::newRow("nothing yet") << QStringList() << true << true << true;
        QTest::newRow("tool rows only") << QStringList {"tool", "tool"} << true << true << true;
        QTest::newRow("empty prose") << QStringList {"", "tool"} << true << true << true;
        QTest::newRow("a card and no text") << QStringList {"card"} << true << true << true;
        // Text is not trimmed before the test, so a single space or line break already hides the
        // indicator.
        QTest::newRow("a space is text") << QStringList {"tool", " "} << true << true << false;
        QTest::newRow("a line break is text") << QStringList {"\n"} << true << true << false;
        // Looking at the first segment alone would not do: it is empty here, and the text sits in
        // the third.
        QTest::newRow("later prose") << QStringList {"", "tool", "x"} << true << true << false;
        // This row and the next switch off one flag each, with segments that would otherwise show
        // the indicator.
        QTest::newRow("not last") << QStringList {"tool"} << false << true << false;
        QTest::newRow("not streaming") << QStringList {"tool"} << true << false << false;
    }

    void typingIndicator()
    {
        QFETCH(QStringList, segments);
        QFETCH(bool, isLast);
        QFETCH(bool, isStreaming);
        QFETCH(bool, shown);
        QCOMPARE(showsTypingIndicator(answerWith(segments), isLast, isStreaming), shown);
    }

    void setupButton_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("isStreaming");
        QTest::addColumn<bool>("shown");
        // The button needs all three conditions: a demo message, no key and no streaming. Each of
        // the other rows changes exactly one of them and expects the button to be gone.
        QTest::newRow("demo, no key, idle") << true << false << false << true;
        QTest::newRow("demo, key") << true << true << false << false;
        QTest::newRow("demo, streaming") << true << false << true << false;
        QTest::newRow("not a demo") << false << false << false << false;
    }

    void setupButton()
    {
        QFETCH(bool, demo);
        QFETCH(bool, hasKey);
        QFETCH(bool, isStreaming);
        QFETCH(bool, shown);
        ChatMessage message = answerWith({QStringLiteral("Hello")});
        message.isDemo = demo;
        QCOMPARE(showsSetupButton(message, hasKey, isStreaming), shown);
    }

    void reasoningNeedsOneCharacter()
    {
        ChatMessage message = answerWith({});
        QVERIFY(!showsReasoning(message));
        // One space is enough, as with the typing indicator: the reasoning is not trimmed first.
        message.reasoning = QStringLiteral(" ");
        QVERIFY(showsReasoning(message));
    }

    void cardFlagsBySource_data()
    {
        QTest::addColumn<CardSource>("source");
        // "same", "other" or "none": latestProposalID against the card's proposal.
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("proposed");
        QTest::addColumn<bool>("isLatest");
        QTest::addColumn<bool>("manual");
        // The matching id is ignored for manual cards and tool runs, so isLatest stays false for
        // them. Only a SQL block compares its id with the latest one.
        QTest::newRow("manual, even when its id is the latest")
            << CardSource::manual << "same" << false << false << false << true;
        QTest::newRow("tool run, even when its id is the latest")
            << CardSource::toolRun << "same" << false << false << false << false;
        QTest::newRow("SQL block, latest") << CardSource::sqlBlock << "same" << false << true
                                           << true << false;
        // A SQL block stays proposed when another proposal is the latest, or when there is none;
        // only isLatest drops.
        QTest::newRow("SQL block, another is latest")
            << CardSource::sqlBlock << "other" << false << true << false << false;
        QTest::newRow("SQL block, no latest") << CardSource::sqlBlock << "none" << false << true
                                              << false << false;
        // Same input as the "SQL block, latest" row except for compact, which is passed through
        // and leaves the other flags alone.
        QTest::newRow("pane") << CardSource::sqlBlock << "same" << true << true << true << false;
    }

    void cardFlagsBySource()
    {
        QFETCH(CardSource, source);
        QFETCH(QString, latest);
        QFETCH(bool, compact);
        QFETCH(bool, proposed);
        QFETCH(bool, isLatest);
        QFETCH(bool, manual);
        const QUuid id = QUuid::createUuid();
        // "none" leaves this empty, and an empty latest id must not match the card's id. "other"
        // gets a fresh UUID, so it differs from id.
        std::optional<QUuid> latestID;
        if (latest == QLatin1String("same"))
            latestID = id;
        else if (latest == QLatin1String("other"))
            latestID = QUuid::createUuid();
        // The flags are compared as a whole, so a flag set by mistake fails the test as surely as
        // one that is missing.
        CardFlags expected;
        expected.proposed = proposed;
        expected.isLatest = isLatest;
        expected.manual = manual;
        expected.compact = compact;
        QCOMPARE(cardFlags(source, id, latestID, compact), expected);
    }

    void chartPins_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("name");
        // Without a result there is nothing to pin, whatever the title. The name column goes
        // unread in this row because the test returns before using it.
        QTest::newRow("no result") << std::optional<QString>(QStringLiteral("Sales")) << false
                                   << false << QString();
        QTest::newRow("titled") << std::optional<QString>(QStringLiteral("Sales")) << true << true
                                << "Sales";
        // The fallback name "Chart" is for a missing title only. A title that is present but empty
        // is kept, so the default name is empty too.
        QTest::newRow("empty title stays empty")
            << std::optional<QString>(QString()) << true << true << "";
        QTest::newRow("untitled") << std::optional<QString>() << true << true << "Chart";
    }

    void chartPins()
    {
        ChartSpec spec;
        spec.x = QStringLiteral("day");
        spec.y = {QStringLiteral("n")};
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, hasResult);
        QFETCH(bool, pinned);
        QFETCH(QString, name);
        spec.title = title;
        const QUuid connection = QUuid::createUuid();
        const ConnectionTheme theme = ConnectionTheme::lookup(QStringLiteral("emerald"));
        // The result is wrapped in std::optional by hand because the two branches of the
        // conditional need a common type, and a bare QueryResult and std::nullopt have none.
        const std::optional<QueryResult> result
            = hasResult ? std::optional(resultOf(QStringLiteral("SELECT day, n FROM t")))
                        : std::nullopt;
        const std::optional<ChartPinContext> pin = chartPin(spec, result, connection, theme);
        QCOMPARE(pin.has_value(), pinned);
        // The comparison above has already confirmed that no pin was expected here. The lines
        // below dereference pin, so they need this return.
        if (!pin)
            return;
        QCOMPARE(pin->defaultName, name);
        // The spec is given only axes and a title in this test, so the SQL can come only from the
        // result.
        QCOMPARE(pin->sql, QStringLiteral("SELECT day, n FROM t"));
        QCOMPARE(pin->connectionID, connection);
        QCOMPARE(pin->theme.id, theme.id);
    }

    // The chart's data: the last success, a SQL block's coming after every run of the model's.
    void chartResultSource_data()
    {
        // Each entry stands for one proposal, in order, and is true if it succeeded.
        QTest::addColumn<QList<bool>>("toolRuns");
        QTest::addColumn<QList<bool>>("blocks");
        // "run <i>", "block <i>" or "" for none.
        QTest::addColumn<QString>("source");
        QTest::newRow("nothing ran") << QList<bool>() << QList<bool>() << "";
        QTest::newRow("all failed") << QList<bool> {false} << QList<bool> {false} << "";
        // Failures are passed over: run 2 is the newest but failed, so run 1 is the latest
        // success.
        QTest::newRow("last run") << QList<bool> {true, true, false} << QList<bool>() << "run 1";
        QTest::newRow("block after runs") << QList<bool> {true, true} << QList<bool> {true}
                                          << "block 0";
        // Block 1 failed, so the search falls back to block 0 and not to the tool run, although
        // that succeeded too. Runs are considered only when no block succeeded, as in the last
        // row.
        QTest::newRow("failed block, run stands")
            << QList<bool> {true} << QList<bool> {true, false} << "block 0";
        QTest::newRow("only a run") << QList<bool> {true} << QList<bool> {false} << "run 0";
    }

    void chartResultSource()
    {
        QFETCH(QList<bool>, toolRuns);
        QFETCH(QList<bool>, blocks);
        QFETCH(QString, source);
        ChatMessage message = answerWith({});
        // These lists remember addresses only, so the test can check that the very same proposal
        // comes back and not an equal one. The shared pointers in message.toolRuns keep the runs
        // alive.
        QList<SQLProposal *> runs;
        QList<SQLProposal *> blockProposals;
        for (qsizetype i = 0; i < toolRuns.size(); ++i) {
            // The number goes into the SQL, giving "SELECT run 0", "SELECT run 1" and so on. The
            // blocks use their own wording, so no two proposals share a text and the final
            // comparison is unambiguous.
            message.toolRuns.append(ranWith(QStringLiteral("SELECT run %1").arg(i), toolRuns[i]));
            runs.append(message.toolRuns.last().get());
        }
        QList<ChatBlock> parsed;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            parsed.append(ChatBlock::sql(ranWith(QStringLiteral("SELECT block %1").arg(i),
                                                 blocks[i])));
            blockProposals.append(parsed.last().proposal());
        }
        auto prose = ProseSegment::make(QStringLiteral("text"));
        // The blocks are set directly, so the prose text "text" has no bearing on them.
        prose->setBlocks(parsed);
        message.segments.append(ChatSegment::prose(prose));

        // The index follows the prefix: "run 1" is cut after 4 characters to give 1, "block 0"
        // after 6 to give 0. An empty source leaves the pointer null, which means that no proposal
        // is expected.
        SQLProposal *expected = nullptr;
        if (source.startsWith(QLatin1String("run ")))
            expected = runs.at(source.mid(4).toInt());
        else if (source.startsWith(QLatin1String("block ")))
            expected = blockProposals.at(source.mid(6).toInt());
        QCOMPARE(message.latestSuccessfulProposal(), expected);
        // The result must agree with the proposal found above: absent when there is none, and
        // otherwise carrying that proposal's SQL.
        const std::optional<QueryResult> result = message.latestSuccessfulResult();
        QCOMPARE(result.has_value(), expected != nullptr);
        if (expected)
            QCOMPARE(result->sql, expected->sql());
    }
};

// Runs the tests under a QCoreApplication, so they need no display. Code that creates widgets or
// other GUI objects would need a different main.
QTEST_GUILESS_MAIN(ChatBubbleRulesTest)
#include "tst_chat_bubble_rules.moc"
