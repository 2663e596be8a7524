#include "fixtures/TestSupport.h"

#include "core/store/Connection.h"
#include "core/store/ConnectionURLParser.h"

using namespace vantorel;

Q_DECLARE_METATYPE(ParsedConnectionURL)

namespace {

ParsedConnectionURL parsed(DatabaseEngine engine, std::optional<QString> name,
                           std::optional<QString> host, std::optional<qint64> port,
                           std::optional<QString> database, std::optional<QString> user,
                           std::optional<QString> password, std::optional<SSLMode> ssl)
{
    return ParsedConnectionURL {engine, name, host, port, database, user, password, ssl};
}

const std::nullopt_t none = std::nullopt;

} // namespace

class ConnectionURLTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesURLs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ParsedConnectionURL>("expected");
        QTest::newRow("postgresql with blanks around")
            << "  postgresql://alice@db.example.com:6543/shop?sslmode=require \n"
            << parsed(DatabaseEngine::postgres, "shop @ db.example.com", "db.example.com", 6543,
                      "shop", "alice", none, SSLMode::require);
        QTest::newRow("encoded at sign in the password")
            << "postgres://bob:p%40ss@h/d"
            << parsed(DatabaseEngine::postgres, "d @ h", "h", none, "d", "bob", "p@ss", none);
        QTest::newRow("mixed-case mysql without port")
            << "MySQL://root@localhost/app"
            << parsed(DatabaseEngine::mysql, "app @ localhost", "localhost", none, "app", "root",
                      none, none);
        QTest::newRow("host without path")
            << "postgres://h"
            << parsed(DatabaseEngine::postgres, "h", "h", none, none, none, none, none);
        QTest::newRow("empty host with a database")
            << "postgres:///d"
            << parsed(DatabaseEngine::postgres, none, none, none, "d", none, none, none);
        QTest::newRow("application name wins")
            << "postgres://h/d?application_name=Reports"
            << parsed(DatabaseEngine::postgres, "Reports", "h", none, "d", none, none, none);
        QTest::newRow("empty application name")
            << "postgres://h/d?application_name="
            << parsed(DatabaseEngine::postgres, "", "h", none, "d", none, none, none);
        QTest::newRow("verify-ca") << "postgres://h/d?sslmode=verify-ca"
                                   << parsed(DatabaseEngine::postgres, "d @ h", "h", none, "d",
                                             none, none, SSLMode::verifyFull);
        QTest::newRow("SSL-MODE Disabled")
            << "mysql://h/d?SSL-MODE=Disabled"
            << parsed(DatabaseEngine::mysql, "d @ h", "h", none, "d", none, none, SSLMode::disable);
        QTest::newRow("unknown ssl mode")
            << "postgres://h/d?sslmode=sometimes"
            << parsed(DatabaseEngine::postgres, "d @ h", "h", none, "d", none, none, none);
        QTest::newRow("later ssl mode wins")
            << "postgres://h/d?sslmode=require&sslmode=bogus"
            << parsed(DatabaseEngine::postgres, "d @ h", "h", none, "d", none, none, none);
        QTest::newRow("twice-encoded blank in the database")
            << "postgres://h/my%2520db"
            << parsed(DatabaseEngine::postgres, "my db @ h", "h", none, "my db", none, none, none);
        QTest::newRow("invalid second escape kept")
            << "postgres://h/100%25zz"
            << parsed(DatabaseEngine::postgres, "100%zz @ h", "h", none, "100%zz", none, none,
                      none);
        QTest::newRow("slashes stay in the database")
            << "postgres://h/a/b"
            << parsed(DatabaseEngine::postgres, "a/b @ h", "h", none, "a/b", none, none, none);
        QTest::newRow("other items ignored") << "postgres://h/d?connect_timeout=10&sslmode=prefer"
                                             << parsed(DatabaseEngine::postgres, "d @ h", "h", none,
                                                       "d", none, none, SSLMode::prefer);
    }

    void parsesURLs()
    {
        QFETCH(QString, text);
        QFETCH(ParsedConnectionURL, expected);
        const ParsedConnectionURL result = ConnectionURLParser::parse(text);
        QCOMPARE(result.engine, expected.engine);
        QCOMPARE(result.name, expected.name);
        QCOMPARE(result.host, expected.host);
        QCOMPARE(result.port, expected.port);
        QCOMPARE(result.database, expected.database);
        QCOMPARE(result.username, expected.username);
        QCOMPARE(result.password, expected.password);
        QCOMPARE(result.sslMode, expected.sslMode);
    }

    void rejectsWhatIsNoDatabaseURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("That doesn't look like a valid database URL.");
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow("blanks") << "   \n" << invalid;
        QTest::newRow("blank in the user") << "postgres://al ice@h/d" << invalid;
        QTest::newRow("redis")
            << "Redis://h"
            << "Unsupported scheme \"Redis\". Expected postgres://, postgresql://, or mysql://.";
        QTest::newRow("file path")
            << "/var/lib/db.sqlite"
            << "Unsupported scheme \"(none)\". Expected postgres://, postgresql://, or mysql://.";
    }

    void rejectsWhatIsNoDatabaseURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            ConnectionURLParser::parse(text);
            QFAIL("no error");
        } catch (const ConnectionURLParser::ParseError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void buildsURLs_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("ssl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("verify-full, no password")
            << int(DatabaseEngine::postgres) << "alice" << QString() << int(SSLMode::verifyFull)
            << "postgres://alice@db.example.com:5432/shop?sslmode=verify-full";
        QTest::newRow("empty password")
            << int(DatabaseEngine::postgres) << "alice"
            << "" << int(SSLMode::verifyFull)
            << "postgres://alice@db.example.com:5432/shop?sslmode=verify-full";
        QTest::newRow("at signs encoded")
            << int(DatabaseEngine::postgres) << "a@b"
            << "p@ss" << int(SSLMode::disable)
            << "postgres://a%40b:p%40ss@db.example.com:5432/shop?sslmode=disable";
        QTest::newRow("mysql") << int(DatabaseEngine::mysql) << "root"
                               << "pw" << int(SSLMode::prefer)
                               << "mysql://root:pw@db.example.com:5432/shop?sslmode=prefer";
    }

    void buildsURLs()
    {
        QFETCH(int, engine);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, ssl);
        QFETCH(QString, expected);
        Connection connection(QStringLiteral("Shop"), DatabaseEngine(engine),
                              QStringLiteral("db.example.com"), 5432, QStringLiteral("shop"), user,
                              SSLMode(ssl), false, QString());
        const QString url = ConnectionURLParser::url(
            connection, password.isNull() ? std::nullopt : std::optional<QString>(password));
        QCOMPARE(url, expected);
        // What we write reads back as the same connection.
        const ParsedConnectionURL back = ConnectionURLParser::parse(url);
        QCOMPARE(back.engine, DatabaseEngine(engine));
        QCOMPARE(back.username, std::optional<QString>(user));
        QCOMPARE(back.sslMode, std::optional<SSLMode>(SSLMode(ssl)));
    }

    // A built URL parses back to the very names it was built from, whatever they hold.
    void hostileNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("escape-like database") << "a%41b"
                                              << "u"
                                              << "p";
        QTest::newRow("escaped escape") << "a%2541b"
                                        << "u"
                                        << "p";
        QTest::newRow("bare percent") << "50%"
                                      << "u"
                                      << "p";
        QTest::newRow("bad escape") << "a%zz%41"
                                    << "u"
                                    << "p";
        QTest::newRow("double percent") << "%%41"
                                        << "u"
                                        << "p";
        QTest::newRow("escaped non-UTF-8 byte") << "x%FFy"
                                                << "u"
                                                << "p";
        QTest::newRow("escaped UTF-8") << "caf%C3%A9"
                                       << "u"
                                       << "p";
        QTest::newRow("delimiters") << "a/b?c#d e;f"
                                    << "u:v@w"
                                    << "p/q?r#s%t";
        QTest::newRow("escape-like user and password") << "db"
                                                       << "%41"
                                                       << "%2541";
        QTest::newRow("unicode") << QString::fromUtf8("bäse ✓") << QString::fromUtf8("ü")
                                 << QString::fromUtf8("€");
    }

    void hostileNamesRoundTrip()
    {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        for (DatabaseEngine engine : {DatabaseEngine::postgres, DatabaseEngine::mysql}) {
            Connection connection(QStringLiteral("x"), engine, QStringLiteral("db.example.com"),
                                  5432, database, user, SSLMode::require, false, QString());
            const QString url = ConnectionURLParser::url(connection, password);
            const ParsedConnectionURL back = ConnectionURLParser::parse(url);
            QCOMPARE(back.database, std::optional<QString>(database));
            QCOMPARE(back.username, std::optional<QString>(user));
            QCOMPARE(back.password, std::optional<QString>(password));
            QCOMPARE(back.host, std::optional<QString>(QStringLiteral("db.example.com")));
            QCOMPARE(back.port, std::optional<qint64>(5432));
        }
    }
};

VANTOREL_TEST_MAIN(ConnectionURLTest)
#include "tst_connection_urls.moc"
