#include "fixtures/TestSupport.h"

#include "core/explorer/ExplorerSearch.h"

#include <QTest>

using namespace vantorel;

namespace {

RelationInfo relation(const QString &schema, const QString &name,
                      RelationKind kind = RelationKind::table, qint64 id = 1)
{
    RelationInfo r;
    r.id = id;
    r.schema = schema;
    r.name = name;
    r.kind = kind;
    return r;
}

RoutineInfo function(const QString &schema, const QString &name)
{
    RoutineInfo r;
    r.id = 2;
    r.schema = schema;
    r.name = name;
    return r;
}

SavedQuerySummary savedQuery(const QString &name, std::optional<QString> shortcut)
{
    return {QUuid::createUuid(), name, std::move(shortcut), QStringLiteral("select 1")};
}

QString names(const QList<ObjectHit> &hits)
{
    QStringList out;
    for (const ObjectHit &hit : hits)
        out.append(hit.object.subtitle() + QLatin1Char('.') + hit.object.name());
    return out.join(QLatin1Char(' '));
}

using Ranges = QList<TextRange>;

} // namespace

Q_DECLARE_METATYPE(SchemaObject)
Q_DECLARE_METATYPE(TextRange)

class ExplorerSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scoresAndRanges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<SchemaObject>("object");
        QTest::addColumn<qint64>("score");
        QTest::addColumn<Ranges>("ranges");

        const QString pub = QStringLiteral("public");
        const SchemaObject users = relation(pub, QStringLiteral("users"));
        QTest::newRow("equal") << "users" << users << qint64(1362) << Ranges {{0, 5}};
        QTest::newRow("prefix") << "user" << users << qint64(954) << Ranges {{0, 4}};
        QTest::newRow("contains") << "ser" << users << qint64(645) << Ranges {{1, 3}};
        QTest::newRow("subsequence") << "usr" << users << qint64(338) << Ranges {{0, 2}, {3, 1}};
        QTest::newRow("separators dropped from both")
            << "User_ID" << SchemaObject(relation(pub, QStringLiteral("user_id"))) << qint64(1370)
            << Ranges {{0, 4}, {5, 2}};
        // r and i are neighbours once the underscore is dropped, but not in the name.
        QTest::newRow("adjacent only when normalised")
            << "rid" << SchemaObject(relation(pub, QStringLiteral("user_id"))) << qint64(643)
            << Ranges {{3, 1}, {5, 2}};
        QTest::newRow("sequence earns no bonus")
            << "users"
            << SchemaObject(relation(pub, QStringLiteral("users_id_seq"), RelationKind::sequence))
            << qint64(762) << Ranges {{0, 5}};
        QTest::newRow("table of the same name")
            << "users" << SchemaObject(relation(pub, QStringLiteral("users_id_seq"))) << qint64(962)
            << Ranges {{0, 5}};
        QTest::newRow("schema then name")
            << "pubord" << SchemaObject(relation(pub, QStringLiteral("orders"))) << qint64(362)
            << Ranges {{0, 3}};
        QTest::newRow("schema alone, table")
            << "public" << SchemaObject(relation(pub, QStringLiteral("orders"))) << qint64(970)
            << Ranges {};
        QTest::newRow("schema alone, function")
            << "public" << SchemaObject(function(pub, QStringLiteral("now"))) << qint64(770)
            << Ranges {};
        QTest::newRow("shortcut of a saved query")
            << "xy"
            << SchemaObject(savedQuery(QStringLiteral("Weekly signups"), QStringLiteral("xy")))
            << qint64(938) << Ranges {};
        QTest::newRow("start at 29 earns 1")
            << "y" << SchemaObject(function(pub, QString(29, u'x') + u'y')) << qint64(401)
            << Ranges {{29, 1}};
        QTest::newRow("start at 30 earns nothing")
            << "y" << SchemaObject(function(pub, QString(30, u'x') + u'y')) << qint64(400)
            << Ranges {{30, 1}};
        // A decomposed é is one character equal to the precomposed one; ranges stay in
        // UTF-16 units of the name as written.
        QTest::newRow("decomposed accent")
            << QStringLiteral("caf\u00e9")
            << SchemaObject(relation(pub, QStringLiteral("Cafe\u0301s")))
            << qint64(700 + 24 + 30 + 200) << Ranges {{0, 5}};
        QTest::newRow("full lower-casing")
            << QStringLiteral("\u00c9T\u00c9")
            << SchemaObject(relation(pub, QStringLiteral("\u00e9t\u00e9")))
            << qint64(1100 + 16 + 30 + 200) << Ranges {{0, 3}};
        QTest::newRow("emoji and punctuation dropped")
            << "launchplan" << SchemaObject(relation(pub, QStringLiteral("🚀 launch-plan!")))
            << qint64(1100 + 72 + 30 + 200) << Ranges {{3, 6}, {10, 4}};
        QTest::newRow("name without letters matches through its schema")
            << "pub" << SchemaObject(relation(pub, QStringLiteral("🚀🎉 !!")))
            << qint64(700 + 16 + 30 + 200) << Ranges {};
    }

    void scoresAndRanges()
    {
        QFETCH(QString, query);
        QFETCH(SchemaObject, object);
        QFETCH(qint64, score);
        QFETCH(Ranges, ranges);

        const SearchCandidates candidates({object});
        const auto scored = ExplorerSearch::scoreObject(ExplorerSearch::normalizeForSearch(query),
                                                        candidates.candidates().front());
        QVERIFY(scored);
        QCOMPARE(scored->score, score);
        const QList<ObjectHit> hits = ExplorerSearch::search(query, {object}, 200);
        QCOMPARE(hits, QList<ObjectHit>({ObjectHit {object, ranges}}));
    }

    void noMatch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<SchemaObject>("object");
        QTest::newRow("not a subsequence")
            << "zq" << SchemaObject(relation(QStringLiteral("public"), QStringLiteral("orders")));
        QTest::newRow("out of order")
            << "sro" << SchemaObject(relation(QStringLiteral("x"), QStringLiteral("orders")));
        QTest::newRow("accent is a letter of its own")
            << "cafe" << SchemaObject(relation(QString(), QStringLiteral("caf\u00e9")));
        QTest::newRow("subtitle without letters adds nothing")
            << "pub" << SchemaObject(relation(QStringLiteral("--"), QStringLiteral("orders")));
    }

    void noMatch()
    {
        QFETCH(QString, query);
        QFETCH(SchemaObject, object);
        QVERIFY(ExplorerSearch::search(query, {object}, 200).isEmpty());
    }

    void normalizationKeepsLettersWithTheirPositions()
    {
        const NormalizedText text = ExplorerSearch::normalizeForSearch(QStringLiteral("User_ID"));
        QCOMPARE(text.characters, QStringLiteral("userid"));
        QCOMPARE(text.positions, QList<qsizetype>({0, 1, 2, 3, 5, 6}));

        // A decomposed é is one character, from its letter to after its accent.
        const NormalizedText accented
            = ExplorerSearch::normalizeForSearch(QStringLiteral("e\u0301-1"));
        QCOMPARE(accented.size(), qsizetype(2));
        QCOMPARE(accented.character(0), QStringView(u"\u00e9"));
        QCOMPARE(accented.positions, QList<qsizetype>({0, 3}));
        QCOMPARE(accented.ends, QList<qsizetype>({2, 4}));
    }

    void fuzzyScoreEdges()
    {
        const NormalizedText empty = ExplorerSearch::normalizeForSearch(QString());
        const NormalizedText abc = ExplorerSearch::normalizeForSearch(QStringLiteral("abc"));
        QCOMPARE(ExplorerSearch::fuzzyScore(empty, abc), ExplorerSearch::Match({0, {}}));
        QCOMPARE(ExplorerSearch::fuzzyScore(empty, empty), ExplorerSearch::Match({0, {}}));
        QVERIFY(!ExplorerSearch::fuzzyScore(
            ExplorerSearch::normalizeForSearch(QStringLiteral("abcd")), abc));
        // Greedy leftmost: the first a, not the later run; the run still counts as contained (also
        // with letters of two UTF-16 units).
        QCOMPARE(
            ExplorerSearch::fuzzyScore(ExplorerSearch::normalizeForSearch(QStringLiteral("ab")),
                                       ExplorerSearch::normalizeForSearch(QStringLiteral("axab"))),
            ExplorerSearch::Match({400 + 30, {0, 3}}));
        QCOMPARE(ExplorerSearch::fuzzyScore(
                     ExplorerSearch::normalizeForSearch(QStringLiteral("\U0001D41Ab")),
                     ExplorerSearch::normalizeForSearch(QStringLiteral("\U0001D41Ax\U0001D41Ab"))),
                 ExplorerSearch::Match({400 + 30, {0, 3}}));
    }

    void rankingOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<SchemaObject>>("objects");
        QTest::addColumn<QString>("expected");

        QTest::newRow("by score")
            << "users"
            << QList<SchemaObject> {
                   relation(QStringLiteral("s"), QStringLiteral("users_id_seq"), RelationKind::sequence),
                   relation(QStringLiteral("t"), QStringLiteral("users_id_seq")),
                   relation(QStringLiteral("u"), QStringLiteral("users")),
               }
            << "u.users t.users_id_seq s.users_id_seq";
        QTest::newRow("equal scores by lower-cased name")
            << "ord"
            << QList<SchemaObject> {relation(QStringLiteral("a"), QStringLiteral("orders_b")),
                                    relation(QStringLiteral("b"), QStringLiteral("Orders_a"))}
            << "b.Orders_a a.orders_b";
        QTest::newRow("equal in every key keeps input order")
            << "orders"
            << QList<SchemaObject> {relation(QStringLiteral("a"), QStringLiteral("Orders")),
                                    relation(QStringLiteral("b"), QStringLiteral("orders"),
                                             RelationKind::view)}
            << "a.Orders b.orders";
        QTest::newRow("equal in every key keeps input order, reversed")
            << "orders"
            << QList<SchemaObject> {relation(QStringLiteral("b"), QStringLiteral("orders"),
                                             RelationKind::view),
                                    relation(QStringLiteral("a"), QStringLiteral("Orders"))}
            << "b.orders a.Orders";
    }

    void rankingOrder()
    {
        QFETCH(QString, query);
        QFETCH(QList<SchemaObject>, objects);
        QFETCH(QString, expected);
        QCOMPARE(names(ExplorerSearch::search(query, objects, 200)), expected);
    }

    void limitCutsAfterRanking()
    {
        const QList<SchemaObject> objects {
            relation(QStringLiteral("p"), QStringLiteral("orders_archive")),
            relation(QStringLiteral("p"), QStringLiteral("order_lines")),
            relation(QStringLiteral("p"), QStringLiteral("orders")),
        };
        QCOMPARE(names(ExplorerSearch::search(QStringLiteral("orders"), objects, 2)),
                 QStringLiteral("p.orders p.orders_archive"));
        QVERIFY(ExplorerSearch::search(QStringLiteral("orders"), objects, 0).isEmpty());
    }

    void queryWithoutLettersListsEverything_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("punctuation") << QStringLiteral("--");
    }

    void queryWithoutLettersListsEverything()
    {
        QFETCH(QString, query);
        const QList<SchemaObject> objects {
            relation(QStringLiteral("public"), QStringLiteral("b")),
            relation(QStringLiteral("s"), QStringLiteral("X"), RelationKind::view),
            BoardSummary {QUuid::createUuid(), QStringLiteral("Zed"), {}},
            relation(QStringLiteral("public"), QStringLiteral("A")),
            relation(QStringLiteral("s"), QStringLiteral("x")),
            function(QStringLiteral("Public"), QStringLiteral("a")),
            savedQuery(QStringLiteral("alpha"), std::nullopt),
            // Scalar order: U+FF21 before U+1D400, which UTF-16 order would turn round.
            relation(QStringLiteral("\U0001D400"), QStringLiteral("m")),
            relation(QStringLiteral("\uFF21"), QStringLiteral("n")),
        };
        const QList<ObjectHit> hits = ExplorerSearch::search(query, objects, 1);
        QCOMPARE(names(hits),
                 QStringLiteral(".alpha .Zed Public.a public.A public.b s.X s.x \uFF21.n "
                                "\U0001D400.m"));
        for (const ObjectHit &hit : hits)
            QVERIFY(hit.ranges.isEmpty());
        QVERIFY(ExplorerSearch::search(query, QList<SchemaObject>(), 200).isEmpty());
    }

    void objectIdentity_data()
    {
        QTest::addColumn<SchemaObject>("object");
        QTest::addColumn<QString>("id");
        const QUuid uuid(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
        const QString canonical = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
        QTest::newRow("relation") << SchemaObject(relation({}, {}, RelationKind::table, 16384))
                                  << "r16384";
        QTest::newRow("negative relation id")
            << SchemaObject(relation({}, {}, RelationKind::view, -123)) << "r-123";
        QTest::newRow("routine") << SchemaObject(function({}, {})) << "f2";
        QTest::newRow("type") << SchemaObject(TypeInfo {7, {}, {}, TypeKind::domain}) << "t7";
        QTest::newRow("extension")
            << SchemaObject(ExtensionInfo {QStringLiteral("plpgsql"), {}, {}}) << "eplpgsql";
        QTest::newRow("saved query")
            << SchemaObject(SavedQuerySummary {uuid, {}, std::nullopt, {}}) << "q" + canonical;
        QTest::newRow("board") << SchemaObject(BoardSummary {uuid, {}, {}}) << "b" + canonical;
    }

    void objectIdentity()
    {
        QFETCH(SchemaObject, object);
        QFETCH(QString, id);
        QCOMPARE(object.id(), id);
    }

    void objectDisplay_data()
    {
        QTest::addColumn<SchemaObject>("object");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("kindLabel");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<bool>("openable");

        const QString s = QStringLiteral("sales");
        QTest::newRow("partitioned table shows as a table")
            << SchemaObject(relation(s, {}, RelationKind::partitionedTable)) << s << "table"
            << "tablecells" << true;
        QTest::newRow("materialized view")
            << SchemaObject(relation(s, {}, RelationKind::materializedView)) << s << "mat. view"
            << "square.stack.3d.up" << true;
        QTest::newRow("sequence") << SchemaObject(relation(s, {}, RelationKind::sequence)) << s
                                  << "sequence"
                                  << "number" << false;
        QTest::newRow("window function")
            << SchemaObject(RoutineInfo {1, s, {}, RoutineKind::window, {}, {}, false}) << s
            << "window"
            << "rectangle.split.3x1" << false;
        QTest::newRow("extension")
            << SchemaObject(ExtensionInfo {QStringLiteral("hstore"), QStringLiteral("1.8"), s}) << s
            << "extension"
            << "puzzlepiece.extension" << false;
        QTest::newRow("saved query with shortcut")
            << SchemaObject(savedQuery(QStringLiteral("q"), QStringLiteral("wk"))) << "wk"
            << "saved"
            << "bookmark" << true;
        QTest::newRow("board") << SchemaObject(BoardSummary {QUuid::createUuid(), {}, {}})
                               << QString() << "board"
                               << "square.grid.2x2" << true;
    }

    void objectDisplay()
    {
        QFETCH(SchemaObject, object);
        QFETCH(QString, subtitle);
        QFETCH(QString, kindLabel);
        QFETCH(QString, iconName);
        QFETCH(bool, openable);
        QCOMPARE(object.subtitle(), subtitle);
        QCOMPARE(object.kindLabel(), kindLabel);
        QCOMPARE(object.iconName(), iconName);
        QCOMPARE(object.isOpenable(), openable);
        QCOMPARE(object.kindBonus(), openable ? 200 : 0);
    }

    void objectsDifferingInAFieldShareTheirId()
    {
        RelationInfo before = relation(QStringLiteral("public"), QStringLiteral("t"));
        RelationInfo after = before;
        after.comment = QStringLiteral("refreshed");
        QVERIFY(SchemaObject(before) != SchemaObject(after));
        QCOMPARE(SchemaObject(before).id(), SchemaObject(after).id());
        QVERIFY(qHash(SchemaObject(before)) != qHash(SchemaObject(after)));
        QCOMPARE(qHash(SchemaObject(before)), qHash(SchemaObject(RelationInfo(before))));
    }
};

VANTOREL_TEST_MAIN(ExplorerSearchTest)
#include "tst_explorer_search.moc"
