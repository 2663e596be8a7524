/*
 * Translates between database URLs and connection fields in both directions. parse checks the
 * text, lets QUrl split it and fills the fields one by one, leaving missing parts absent; it
 * throws a ParseError when the text is no URL or the scheme is unknown. url goes the other way and
 * uses the same decodeAgain as parse, so a change to that decoding affects both. It also writes
 * schemes that parse doesn't accept, such as sqlserver and clickhouse.
 */
#include "ConnectionURLParser.h"

#include "core/store/Connection.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace vantorel {

namespace {

// The scheme exactly as written ("MySQL"), since QUrl folds it to lower case.
std::optional<QString> writtenScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = scheme.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Case is ignored for the match only; the caller keeps the written form for its error message.
std::optional<DatabaseEngine> engineForScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    if (lower == QLatin1String("postgres") || lower == QLatin1String("postgresql"))
        return DatabaseEngine::postgres;
    if (lower == QLatin1String("mysql"))
        return DatabaseEngine::mysql;
    return std::nullopt;
}

// Names pasted from dashboards are sometimes encoded twice; an invalid second escape keeps
// the once-decoded text.
QString decodeAgain(const QString &once)
{
    // Finds a percent sign without two hex digits after it. "my%20db" becomes "my db", while
    // "100%" is kept as it stands.
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (!once.contains(QLatin1Char('%')) || once.contains(badEscape))
        return once;
    const QByteArray bytes = QByteArray::fromPercentEncoding(once.toUtf8());
    const QString twice = QString::fromUtf8(bytes);
    // Not UTF-8 after all: keep what we had.
    if (twice.toUtf8() != bytes)
        return once;
    return twice;
}

std::optional<QString> presentText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// These are the URL spellings, and sslMode reads each of them back to the same mode. The return
// after the switch is reached only by a value outside the enumeration.
QString builderText(SSLMode mode)
{
    switch (mode) {
    case SSLMode::disable:
        return QStringLiteral("disable");
    case SSLMode::prefer:
        return QStringLiteral("prefer");
    case SSLMode::require:
        return QStringLiteral("require");
    case SSLMode::verifyFull:
        return QStringLiteral("verify-full");
    }
    return QStringLiteral("prefer");
}

} // namespace

ConnectionURLParser::ParseError
ConnectionURLParser::ParseError::unsupportedScheme(const std::optional<QString> &scheme)
{
    return ParseError(
        Kind::unsupportedScheme,
        QStringLiteral("Unsupported scheme \"%1\". Expected postgres://, postgresql://, "
                       "or mysql://.")
            .arg(scheme.value_or(QStringLiteral("(none)"))));
}

ConnectionURLParser::ParseError ConnectionURLParser::ParseError::invalidURL()
{
    return ParseError(Kind::invalidURL,
                      QStringLiteral("That doesn't look like a valid database URL."));
}

// Takes the PostgreSQL and MySQL spellings in either case. Modes without a counterpart are folded:
// "allow" becomes prefer, and "verify-ca" becomes the stricter verifyFull.
std::optional<SSLMode> ConnectionURLParser::sslMode(const QString &text)
{
    const QString value = text.toLower();
    if (value == QLatin1String("disable") || value == QLatin1String("disabled"))
        return SSLMode::disable;
    if (value == QLatin1String("allow") || value == QLatin1String("prefer")
        || value == QLatin1String("preferred"))
        return SSLMode::prefer;
    if (value == QLatin1String("require") || value == QLatin1String("required"))
        return SSLMode::require;
    if (value == QLatin1String("verify-ca") || value == QLatin1String("verify-full")
        || value == QLatin1String("verify_ca") || value == QLatin1String("verify_identity"))
        return SSLMode::verifyFull;
    return std::nullopt;
}

ParsedConnectionURL ConnectionURLParser::parse(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        throw ParseError::invalidURL();
    // QUrl's strict mode still lets a few things through that a URL may not hold.
    if (text.contains(QRegularExpression(QStringLiteral("\\s"))))
        throw ParseError::invalidURL();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw ParseError::invalidURL();
    const std::optional<QString> scheme = writtenScheme(text);
    // Text without a scheme is reported as "(none)", apart from an unknown scheme, which is quoted
    // as it was typed.
    if (!scheme || url.scheme().isEmpty())
        throw ParseError::unsupportedScheme(std::nullopt);
    const auto engine = engineForScheme(*scheme);
    if (!engine)
        throw ParseError::unsupportedScheme(scheme);

    ParsedConnectionURL parsed;
    parsed.engine = *engine;
    parsed.host = presentText(url.host(QUrl::FullyDecoded));
    if (url.port() >= 0)
        parsed.port = url.port();
    if (!url.userName(QUrl::FullyDecoded).isNull() && !url.userInfo().isEmpty())
        parsed.username = url.userName(QUrl::FullyDecoded);
    // Asks for a colon in the user part, so "ann@db1" leaves the password absent.
    if (!url.password(QUrl::FullyDecoded).isNull() && url.userInfo().contains(QLatin1Char(':')))
        parsed.password = url.password(QUrl::FullyDecoded);

    QString path = url.path(QUrl::FullyDecoded);
    // Only the first slash separates host and database: "/shop" gives "shop" and "/a/b" gives
    // "a/b". A bare "/" leaves the database absent.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (!path.isEmpty())
        parsed.database = decodeAgain(path);

    std::optional<QString> applicationName;
    const QUrlQuery query(url);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString key = name.toLower();
        // An unknown mode leaves the field absent and doesn't fail the URL. When the key is
        // repeated the last one counts, even if its mode is unknown.
        if (key == QLatin1String("sslmode") || key == QLatin1String("ssl-mode"))
            parsed.sslMode = sslMode(value);
        else if (key == QLatin1String("application_name"))
            applicationName = decodeAgain(value);
    }

    // A written application name wins. Otherwise database "shop" on host "db1" is named "shop @
    // db1". With only one of the two, the host is the name, so a database without a host leaves
    // the name absent.
    if (applicationName)
        parsed.name = applicationName;
    else if (parsed.host && parsed.database)
        parsed.name = *parsed.database + QStringLiteral(" @ ") + *parsed.host;
    else
        parsed.name = parsed.host;
    return parsed;
}

QString ConnectionURLParser::url(const Connection &connection,
                                 const std::optional<QString> &password)
{
    // Each engine gets its own scheme; a SQLite file is its file URL, with no user or secret.
    QString scheme = QStringLiteral("postgres");
    switch (connection.engine()) {
    case DatabaseEngine::sqlite:
        return QUrl::fromLocalFile(connection.filePath()).toString(QUrl::FullyEncoded);
    case DatabaseEngine::mysql:
        scheme = QStringLiteral("mysql");
        break;
    case DatabaseEngine::sqlserver:
        scheme = QStringLiteral("sqlserver");
        break;
    case DatabaseEngine::clickhouse:
        scheme = QStringLiteral("clickhouse");
        break;
    case DatabaseEngine::postgres:
        break;
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(connection.host(), QUrl::DecodedMode);
    url.setPort(int(connection.port()));
    // DecodedMode takes the text literally, so URL signs in a user name or password are escaped
    // and not read as syntax. The password "p%40" is written as "p%2540" and read back unchanged.
    if (!connection.username().isEmpty())
        url.setUserName(connection.username(), QUrl::DecodedMode);
    if (password && !password->isEmpty())
        url.setPassword(*password, QUrl::DecodedMode);
    // The parser decodes a database name a second time; a name that would change by that
    // gets its '%' signs encoded once more, so parsing gives the name back.
    QString database = connection.database();
    // A database really named "a%20b" would be parsed as "a b". It becomes "a%2520b" here, QUrl
    // escapes the sign once more, and the parser's two decodings end at "a%20b". The name "100%"
    // isn't changed by a second decoding and needs no extra step.
    if (decodeAgain(database) != database)
        database.replace(QLatin1Char('%'), QLatin1String("%25"));
    url.setPath(QLatin1Char('/') + database, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sslmode"), builderText(connection.sslMode()));
    url.setQuery(query);
    // A host that QUrl refuses shows up as an empty one although the connection has a host. The
    // text is then joined by hand from scheme, host, port and database, without escapes, user
    // name, password or sslmode.
    if (!url.isValid() || (url.host().isEmpty() && !connection.host().isEmpty())) {
        return scheme + QStringLiteral("://") + connection.host() + QLatin1Char(':')
            + QString::number(connection.port()) + QLatin1Char('/') + connection.database();
    }
    return url.toString(QUrl::FullyEncoded);
}

} // namespace vantorel
