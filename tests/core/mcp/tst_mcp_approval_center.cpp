/*
 * Exercises how the approval centre holds one request at a time and how that request ends: by
 * resolve(), by its timeout or by the centre's destruction. An Asking puts the request to the
 * centre on construction and later carries the answer. The pending state is checked straight after
 * a call, while the caller's answer is polled for, since it may arrive only once the event loop
 * has run. Timeouts are short where expiry is the point and 10 s where it must not interfere.
 */
#include "fixtures/ApprovalAsking.h"

#include "core/mcp/MCPApprovalCenter.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vantorel;
using namespace std::chrono_literals;
using Kind = MCPApprovalCenter::Kind;

using Asking = test::ApprovalAsking;

class TestMCPApprovalCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anAnswerEndsTheRequestAndIsGivenToItsCaller_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approve") << true;
        QTest::newRow("deny") << false;
    }
    void anAnswerEndsTheRequestAndIsGivenToItsCaller()
    {
        QFETCH(bool, approve);
        MCPApprovalCenter center(10s);
        int forwarded = 0;
        center.setBringForward([&] { ++forwarded; });
        // Connected before the request is made, so the count takes in both changes: 1 when the
        // request appears, 2 when it is resolved.
        QSignalSpy changes(&center, &MCPApprovalCenter::pendingChanged);
        Asking asking(center, Kind::update, QStringLiteral("Modify 1 connection"));
        QCOMPARE(forwarded, 1);
        QVERIFY(center.pending());
        QCOMPARE(center.pending()->kind, Kind::update);
        QCOMPARE(center.pending()->title, QStringLiteral("Modify 1 connection"));
        QCOMPARE(center.pending()->detail, QStringLiteral("detail"));
        QVERIFY(!center.pending()->id.isNull());
        QCOMPARE(changes.count(), 1);

        center.resolve(approve);
        QVERIFY(!center.pending());
        QCOMPARE(changes.count(), 2);
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, approve);

        // A second answer for the same request finds nobody waiting.
        center.resolve(true);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(**asking.answer, approve);
    }

    // Timeline in ms: the first request is approved at about 500 and the second is made then. The
    // next wait ends at about 1000, past the first's deadline of 800 but before the second's of
    // 1300, so only a stale timer could end the second in between.
    void approvingJustBeforeTheTimeoutCountsAndTheLateTimerDoesNothing()
    {
        MCPApprovalCenter center(800ms);
        Asking first(center, Kind::create, QStringLiteral("Create 1 connection"));
        QTest::qWait(500);
        QVERIFY(!first.answered());
        center.resolve(true);
        QTRY_VERIFY(first.answered());
        QCOMPARE(**first.answer, true);

        // A request made after the first: the first's timer, firing now, leaves it alone.
        Asking second(center, Kind::remove, QStringLiteral("Delete 1 connection"));
        const QUuid secondID = center.pending()->id;
        QTest::qWait(500); // the first request's timer has fired by now
        QVERIFY(center.pending());
        QCOMPARE(center.pending()->id, secondID);
        QVERIFY(!second.answered());
        // The second times out on its own.
        QTRY_VERIFY_WITH_TIMEOUT(second.answered(), 5000);
        QCOMPARE(**second.answer, false);
        QVERIFY(!center.pending());
    }

    void aSecondRequestWhileOneWaitsIsRefusedAtOnce()
    {
        MCPApprovalCenter center(10s);
        int forwarded = 0;
        center.setBringForward([&] { ++forwarded; });
        Asking first(center, Kind::create, QStringLiteral("first"));
        const QUuid firstID = center.pending()->id;
        // Created after the first request, so a count of 0 shows that the refused one never became
        // pending, not even briefly.
        QSignalSpy changes(&center, &MCPApprovalCenter::pendingChanged);
        Asking second(center, Kind::remove, QStringLiteral("second"));
        QTRY_VERIFY(second.answered());
        QCOMPARE(**second.answer, false);
        QCOMPARE(forwarded, 1);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(center.pending()->id, firstID);
        QCOMPARE(center.pending()->title, QStringLiteral("first"));
        QVERIFY(!first.answered());
        center.resolve(true);
        QTRY_VERIFY(first.answered());
        QCOMPARE(**first.answer, true);
    }

    void noAnswerWithinTheTimeoutIsADenial()
    {
        MCPApprovalCenter center(200ms);
        Asking asking(center, Kind::update, QStringLiteral("Modify 2 connections"));
        // Polls for up to 5 s though the limit is 200 ms, so a slow machine does not fail the
        // test.
        QTRY_VERIFY_WITH_TIMEOUT(asking.answered(), 5000);
        QCOMPARE(**asking.answer, false);
        QVERIFY(!center.pending());
        // The centre takes a new request afterwards.
        Asking next(center, Kind::update, QStringLiteral("again"));
        QVERIFY(center.pending());
        center.resolve(true);
        QTRY_VERIFY(next.answered());
        QCOMPARE(**next.answer, true);
    }

    void aCentreGoingAwayAnswersItsWaitingCallerNo()
    {
        // Held by pointer so that the centre can be destroyed while the asking object lives on to
        // receive the answer.
        auto center = std::make_unique<MCPApprovalCenter>(10s);
        Asking asking(*center, Kind::create, QStringLiteral("x"));
        center.reset();
        QTRY_VERIFY(asking.answered());
        QCOMPARE(**asking.answer, false);
    }

    void eachKindHasItsWords_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("label");
        QTest::newRow("create") << Kind::create
                                << QStringLiteral("An MCP client wants to create connections")
                                << QStringLiteral("Approve");
        QTest::newRow("update") << Kind::update
                                << QStringLiteral("An MCP client wants to modify connections")
                                << QStringLiteral("Approve");
        // Kind::remove is worded as "delete", and its label names the deed instead of saying
        // Approve.
        QTest::newRow("delete") << Kind::remove
                                << QStringLiteral("An MCP client wants to delete connections")
                                << QStringLiteral("Delete");
    }
    void eachKindHasItsWords()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, headline);
        QFETCH(QString, label);
        QCOMPARE(MCPApprovalCenter::headline(kind), headline);
        QCOMPARE(MCPApprovalCenter::approveLabel(kind), label);
    }
};

// The timeouts and the polling need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestMCPApprovalCenter)
#include "tst_mcp_approval_center.moc"
