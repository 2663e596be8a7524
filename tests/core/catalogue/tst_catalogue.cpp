/*
 * Checks the two functions that give catalogue objects their identifiers and canonical type names.
 * The hash is held against known FNV-1a values and against pairs of names that differ in one
 * letter. The type mapping is run through a table of names with the result expected for each.
 */
#include "fixtures/TestSupport.h"

#include "core/database/CatalogueIdentifiers.h"

using namespace vantorel;

class CatalogueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashMatchesPublishedVectors_data()
    {
        QTest::addColumn<QString>("text");
        // Kept unsigned because several of these constants are too large for a qint64. The
        // comparison casts them, which keeps the bits and may make the number negative.
        QTest::addColumn<quint64>("expected");
        // With no bytes to mix in, the hash is its starting value.
        QTest::newRow("empty") << QString() << quint64(0xcbf29ce484222325ULL);
        QTest::newRow("a") << QStringLiteral("a") << quint64(0xaf63dc4c8601ec8cULL);
        QTest::newRow("foobar") << QStringLiteral("foobar") << quint64(0x85944171f73967e8ULL);
        // "é" is hashed as its two UTF-8 bytes, C3 A9, whatever form the text was built in.
        QTest::newRow("accent composed")
            << QStringLiteral("\u00e9") << quint64(0x0ac21707b7181e01ULL);
        QTest::newRow("accent bytes")
            << QString::fromUtf8("\xc3\xa9") << quint64(0x0ac21707b7181e01ULL);
    }

    void hashMatchesPublishedVectors()
    {
        QFETCH(QString, text);
        QFETCH(quint64, expected);
        QCOMPARE(fnv1aHash(text), static_cast<qint64>(expected));
    }

    // The starting value has its top bit set, so it is below zero as a signed number. A negative
    // hash is thus an ordinary result and cannot serve as an error mark.
    void hashOfEmptyTextIsTheNegativeOffsetBasis() { QVERIFY(fnv1aHash(QString()) < 0); }

    void hashIdentifiesObjectsByName()
    {
        QCOMPARE(fnv1aHash(QStringLiteral("shop.orders")),
                 fnv1aHash(QStringLiteral("shop.orders")));
        QVERIFY(fnv1aHash(QStringLiteral("shop.orders"))
                != fnv1aHash(QStringLiteral("shop.Orders")));
        // These keys differ only after the last colon, so the whole text has to enter the hash.
        QVERIFY(fnv1aHash(QStringLiteral("fk:shop.t:fk_ab:a"))
                != fnv1aHash(QStringLiteral("fk:shop.t:fk_ab:b")));
    }

    void typeNamesMapOntoTheCatalogue_data()
    {
        QTest::addColumn<QString>("mysql");
        QTest::addColumn<QString>("canonical");
        // Several names may share one result, as "tinyint" and "smallint" do. The last two rows
        // show that a name without a match comes back as it was and that matching is by exact
        // case: "INT" is not turned into "int4".
        const std::pair<const char *, const char *> rows[] = {
            {"tinyint", "int2"},
            {"smallint", "int2"},
            {"mediumint", "int4"},
            {"int", "int4"},
            {"integer", "int4"},
            {"bigint", "int8"},
            {"decimal", "numeric"},
            {"fixed", "numeric"},
            {"float", "float4"},
            {"double", "float8"},
            {"double precision", "float8"},
            {"real", "float8"},
            {"date", "date"},
            {"time", "time"},
            {"datetime", "timestamp"},
            {"timestamp", "timestamp"},
            {"bool", "bool"},
            {"boolean", "bool"},
            {"longblob", "bytea"},
            {"varbinary", "bytea"},
            {"year", "year"},
            {"bit", "bit"},
            {"json", "json"},
            {"enum", "enum"},
            {"", ""},
            {"INT", "INT"},
        };
        for (const auto &[from, to] : rows)
            QTest::newRow(*from ? from : "empty")
                << QString::fromLatin1(from) << QString::fromLatin1(to);
    }

    void typeNamesMapOntoTheCatalogue()
    {
        QFETCH(QString, mysql);
        QFETCH(QString, canonical);
        QCOMPARE(canonicalTypeName(mysql), canonical);
    }
};

VANTOREL_TEST_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
