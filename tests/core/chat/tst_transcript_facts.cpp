#include "core/ai/ChatMessage.h"
#include "core/ai/ProseSegment.h"
#include "core/chat/TranscriptFacts.h"

#include <QtTest>

using namespace vantorel;

namespace {

// An assistant message whose prose segments hold these blocks; an absent list is a segment
// not parsed yet.
ChatMessage answer(const QList<std::optional<QList<ChatBlock>>> &segments)
{
    ChatMessage message = ChatMessage::make(ChatRole::assistant, QStringLiteral("answer"));
    for (const std::optional<QList<ChatBlock>> &blocks : segments) {
        auto segment = ProseSegment::make(QStringLiteral("text"));
        segment->setBlocks(blocks);
        message.segments.append(ChatSegment::prose(segment));
    }
    return message;
}

ChatBlock sqlBlock(const std::shared_ptr<SQLProposal> &proposal)
{
    return ChatBlock::sql(proposal);
}

} // namespace

class TranscriptFactsTest : public QObject
{
    Q_OBJECT

private slots:
    void latestProposal_data()
    {
        QTest::addColumn<QList<ChatMessage>>("messages");
        QTest::addColumn<int>("expected");
        // expected: index into the proposals list below, -1 for none.
        const auto p0 = SQLProposal::make(QStringLiteral("SELECT 0"));
        const auto p1 = SQLProposal::make(QStringLiteral("SELECT 1"));
        const auto p2 = SQLProposal::make(QStringLiteral("SELECT 2"));
        m_proposals = {p0, p1, p2};
        const ChatBlock prose = ChatBlock::text(QStringLiteral("prose"));
        const ChatMessage user = ChatMessage::make(ChatRole::user, QStringLiteral("q"));

        QTest::newRow("empty chat") << QList<ChatMessage> {} << -1;
        QTest::newRow("only a user message") << QList<ChatMessage> {user} << -1;
        QTest::newRow("last block of the newest message")
            << QList<ChatMessage> {answer({QList {sqlBlock(p0), prose, sqlBlock(p1), prose}})}
            << 1;
        QTest::newRow("blocks of every segment, in order")
            << QList<ChatMessage> {answer({QList {sqlBlock(p0)}, QList {sqlBlock(p2), prose}})}
            << 2;
        QTest::newRow("newest has prose only: an older message's")
            << QList<ChatMessage> {answer({QList {sqlBlock(p1)}}), user, answer({QList {prose}})}
            << 1;
        QTest::newRow("newest not parsed yet: skipped")
            << QList<ChatMessage> {answer({QList {sqlBlock(p0)}}), answer({std::nullopt})} << 0;
        QTest::newRow("an unparsed segment beside parsed ones adds nothing")
            << QList<ChatMessage> {answer({QList {sqlBlock(p2)}, std::nullopt})} << 2;
        QTest::newRow("no SQL anywhere")
            << QList<ChatMessage> {answer({QList {prose}}), user, answer({std::nullopt})} << -1;
    }

    void latestProposal()
    {
        QFETCH(QList<ChatMessage>, messages);
        QFETCH(int, expected);
        const std::optional<QUuid> found = latestProposalID(messages);
        if (expected < 0)
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found, std::optional(m_proposals.at(expected)->id()));
    }

    void lastMessageBlocks()
    {
        const ChatBlock prose = ChatBlock::text(QStringLiteral("prose"));
        const auto proposal = SQLProposal::make(QStringLiteral("SELECT 1"));
        QCOMPARE(lastMessageBlockCount({}), std::nullopt);
        QCOMPARE(lastMessageBlockCount({answer({std::nullopt})}), std::nullopt);
        QCOMPARE(lastMessageBlockCount({ChatMessage::make(ChatRole::user, QStringLiteral("q"))}),
                 std::nullopt);
        QCOMPARE(lastMessageBlockCount({answer({QList {prose, sqlBlock(proposal)}, std::nullopt,
                                                QList {prose}})}),
                 std::optional<qsizetype>(3));
        QCOMPARE(lastMessageBlockCount({answer({QList {prose}}), answer({QList<ChatBlock> {}})}),
                 std::optional<qsizetype>(0));
    }

private:
    QList<std::shared_ptr<SQLProposal>> m_proposals;
};

QTEST_GUILESS_MAIN(TranscriptFactsTest)
#include "tst_transcript_facts.moc"
