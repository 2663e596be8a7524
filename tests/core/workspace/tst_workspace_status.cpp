#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/workspace/WorkspaceStatusItems.h"

#include <QCoreApplication>

using namespace vantorel;
using Item = WorkspaceStatusItem;
using Kind = WorkspaceStatusItem::Kind;
using Tint = WorkspaceStatusItem::Tint;
using State = DatabaseSession::State;

Q_DECLARE_METATYPE(vantorel::DatabaseSession::State)

class WorkspaceStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shortVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("postgres") << QStringLiteral(
            "PostgreSQL 16.2 on x86_64-pc-linux-gnu, compiled by gcc")
                                  << QStringLiteral("Postgres 16.2");
        QTest::newRow("debian build")
            << QStringLiteral("PostgreSQL 15.4 (Debian 15.4-1) on x86_64-pc-linux-gnu")
            << QStringLiteral("Postgres 15.4");
        QTest::newRow("no space after the version")
            << QStringLiteral("PostgreSQL 16.2") << QStringLiteral("PostgreSQL 16.2");
        QTest::newRow("marker as the last word")
            << QStringLiteral("built on PostgreSQL ") << QStringLiteral("built on PostgreSQL ");
        QTest::newRow("other server") << QStringLiteral("10.11.6-MariaDB-0+deb12u1")
                                      << QStringLiteral("10.11.6-MariaDB-0+deb12u1");
        QTest::newRow("case differs")
            << QStringLiteral("postgresql 16.2 on x") << QStringLiteral("postgresql 16.2 on x");
    }

    void shortVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QCOMPARE(vantorel::shortVersion(version), expected);
    }

    void theRealServersVersionIsShortened()
    {
        if (const auto missing = test::missingEngineService(DatabaseEngine::postgres)) {
            if (test::servicesRequired())
                QFAIL(qPrintable(*missing));
            QSKIP(qPrintable(*missing));
        }
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        QCOMPARE(session->state().kind, State::Kind::connected);
        QVERIFY(session->state().serverVersion);
        const QString shortened = vantorel::shortVersion(*session->state().serverVersion);
        QVERIFY2(QRegularExpression(QStringLiteral("^Postgres 1[0-9]\\.[0-9]+"))
                     .match(shortened)
                     .hasMatch(),
                 qPrintable(shortened));
        test::waitFor(session->disconnect());
    }

    void stateDotAndWord_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("word");
        QTest::newRow("connected") << State::connected(QStringLiteral("PostgreSQL 16.2 on x"))
                                   << int(Tint::green) << QStringLiteral("Connected");
        QTest::newRow("failed") << State::failed(QStringLiteral("refused")) << int(Tint::red)
                                << QStringLiteral("Disconnected");
        QTest::newRow("idle") << State::idle() << int(Tint::secondary) << QStringLiteral("Idle");
        QTest::newRow("connecting")
            << State::connecting() << int(Tint::orange) << QStringLiteral("Connecting\u2026");
    }

    void stateDotAndWord()
    {
        QFETCH(State, state);
        QFETCH(int, tint);
        QFETCH(QString, word);
        const QList<Item> items
            = workspaceStatusItems({state, DatabaseEngine::postgres, QStringLiteral("shop"),
                                    QStringLiteral("u@h:5432"), false});
        QCOMPARE(items.at(0).kind, Kind::stateDot);
        QCOMPARE(int(items.at(0).tint), tint);
        QCOMPARE(items.at(1).text, word);
    }

    void elementsInOrder_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("texts");
        const QString dot = QStringLiteral("\u00B7");
        QTest::newRow("connected postgres")
            << State::connected(QStringLiteral("PostgreSQL 15.4 (Debian 15.4-1) on x86_64"))
            << int(DatabaseEngine::postgres) << QStringLiteral("shop") << false
            << QStringList {
                   QString(), QStringLiteral("Connected"),    dot, QStringLiteral("shop"),
                   dot,       QStringLiteral("u@h:5432"),     dot, QStringLiteral("tx: idle"),
                   dot,       QStringLiteral("Postgres 15.4")};
        QTest::newRow("connected without version")
            << State::connected(std::nullopt) << int(DatabaseEngine::mysql)
            << QStringLiteral("shop") << false
            << QStringList {
                   QString(), QStringLiteral("Connected"), dot, QStringLiteral("shop"),
                   dot,       QStringLiteral("u@h:5432"),  dot, QStringLiteral("tx: idle")};
        QTest::newRow("empty database between separators")
            << State::idle() << int(DatabaseEngine::postgres) << QString() << false
            << QStringList {QString(), QStringLiteral("Idle"),     dot, QString(),
                            dot,       QStringLiteral("u@h:5432"), dot, QStringLiteral("tx: idle")};
        QTest::newRow("read-only sqlite")
            << State::connected(QStringLiteral("3.40.1")) << int(DatabaseEngine::sqlite)
            << QString() << true << QStringList {QString(), QStringLiteral("Connected"),
                                                 dot,       QStringLiteral("u@h:5432"),
                                                 dot,       QStringLiteral("tx: idle"),
                                                 dot,       QStringLiteral("Read-only"),
                                                 dot,       QStringLiteral("3.40.1")};
    }

    void elementsInOrder()
    {
        QFETCH(State, state);
        QFETCH(int, engine);
        QFETCH(QString, database);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, texts);
        const QList<Item> items = workspaceStatusItems(
            {state, DatabaseEngine(engine), database, QStringLiteral("u@h:5432"), readOnly});
        QStringList shown;
        for (const Item &item : items)
            shown.append(item.text);
        QCOMPARE(shown, texts);
        for (const Item &item : items) {
            if (item.kind == Kind::lock)
                QCOMPARE(item.tint, Tint::orange);
        }
    }
};

VANTOREL_TEST_MAIN(WorkspaceStatusTest)
#include "tst_workspace_status.moc"
