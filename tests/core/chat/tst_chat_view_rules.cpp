#include "core/ai/ChatMessage.h"
#include "core/chat/ChatViewRules.h"
#include "core/store/Connection.h"

#include <QtTest>

using namespace vantorel;

namespace {

using Proposals = QList<std::shared_ptr<SQLProposal>>;

// A prose segment whose blocks are parsed: a text block, then one SQL block per proposal.
ChatSegment parsedProse(const Proposals &proposals)
{
    auto segment = ProseSegment::make(QStringLiteral("Here:"));
    QList<ChatBlock> blocks {ChatBlock::text(QStringLiteral("Here:"))};
    for (const auto &proposal : proposals)
        blocks.append(ChatBlock::sql(proposal));
    segment->setBlocks(blocks);
    return ChatSegment::prose(segment);
}

// A segment still streaming: its text has a SQL fence, but nothing is parsed yet.
ChatSegment unparsedProse()
{
    return ChatSegment::prose(ProseSegment::make(QStringLiteral("```sql\nSELECT 9\n```")));
}

ChatMessage answer(QList<ChatSegment> segments)
{
    ChatMessage message = ChatMessage::make(ChatRole::assistant, QStringLiteral("…"));
    message.segments = std::move(segments);
    return message;
}

std::unique_ptr<Connection> sqliteConnection(const QString &themeID)
{
    auto connection = std::make_unique<Connection>(QStringLiteral("shop"), DatabaseEngine::sqlite,
                                                   QString(), 0, QString(), QString(),
                                                   SSLMode::prefer, false, QString());
    connection->setThemeID(themeID);
    return connection;
}

std::shared_ptr<SQLProposal> proposal(const QString &sql)
{
    return SQLProposal::make(sql);
}

} // namespace

class ChatViewRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void latestProposal_data()
    {
        QTest::addColumn<QList<ChatMessage>>("messages");
        // Index into the proposals made for the row; -1 for none.
        QTest::addColumn<int>("expected");
        QTest::addColumn<Proposals>("proposals");

        const Proposals one {proposal(QStringLiteral("SELECT 1"))};
        QTest::newRow("no messages") << QList<ChatMessage> {} << -1 << Proposals {};
        QTest::newRow("prose without SQL")
            << QList {answer({parsedProse({})})} << -1 << Proposals {};

        const Proposals older {proposal(QStringLiteral("SELECT 1")),
                               proposal(QStringLiteral("SELECT 2"))};
        ChatMessage typed = ChatMessage::make(ChatRole::user);
        typed.manualSQL = proposal(QStringLiteral("SELECT 3"));
        ChatMessage ranItself = answer({parsedProse({})});
        ranItself.toolRuns = {proposal(QStringLiteral("SELECT 4"))};
        QTest::newRow("in an older message, newer ones without a block")
            << QList {answer({parsedProse({older[0]})}), answer({parsedProse({older[1]})}),
                      ChatMessage::make(ChatRole::user, QStringLiteral("and?")), typed,
                      ranItself, answer({parsedProse({}), unparsedProse()})}
            << 1 << older;

        const Proposals inOne {proposal(QStringLiteral("SELECT 1")),
                               proposal(QStringLiteral("SELECT 2")),
                               proposal(QStringLiteral("SELECT 3"))};
        QTest::newRow("last block of the last segment")
            << QList {answer({parsedProse({inOne[0], inOne[1]}), parsedProse({inOne[2]}),
                              parsedProse({})})}
            << 2 << inOne;
        QTest::newRow("unparsed newest message passed over")
            << QList {answer({parsedProse(one)}), answer({unparsedProse()})} << 0 << one;
    }

    void latestProposal()
    {
        QFETCH(QList<ChatMessage>, messages);
        QFETCH(int, expected);
        QFETCH(Proposals, proposals);
        const std::optional<QUuid> wanted
            = expected < 0 ? std::nullopt : std::optional(proposals.at(expected)->id());
        QCOMPARE(latestProposalID(messages), wanted);
    }

    void connectionTheme()
    {
        const auto other = sqliteConnection(QStringLiteral("emerald"));
        const auto shown = sqliteConnection(QStringLiteral("violet"));
        QCOMPARE(connectionThemeOf({other.get(), shown.get()}, shown->id()).id,
                 QStringLiteral("violet"));
        // A connection whose row is gone is shown in the default theme.
        QCOMPARE(connectionThemeOf({other.get()}, shown->id()).id, QStringLiteral("default"));
        QCOMPARE(connectionThemeOf({}, shown->id()).id, QStringLiteral("default"));
    }
};

QTEST_GUILESS_MAIN(ChatViewRulesTest)
#include "tst_chat_view_rules.moc"
