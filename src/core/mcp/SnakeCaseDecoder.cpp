/*
 * Indexes a JSON object by camel-case field name and hands out its values with strict type checks.
 * The constructor converts the keys once; the typed readers then look values up through valueOf(),
 * which treats absent and null alike, and throw Failure on a mismatch. Optional readers return
 * nullopt for a missing value, while the required ones call require() first. Nested objects get
 * decoders of their own that carry the path so far, so an error deep inside still names its full
 * place.
 */
#include "SnakeCaseDecoder.h"

#include <QJsonArray>
#include <cmath>

namespace vantorel {

namespace {

// JSON numbers are doubles: beyond 2^53 an integer is no longer exact.
constexpr double kLargestExactInteger = 9007199254740992.0;

// The snake_case name of a camel-case field, to name keys the agent did not write.
QString snakeName(const QString &field)
{
    QString name;
    for (const QChar c : field) {
        // Each capital gets its own underscore: "baseUrl" gives "base_url", but "baseURL" gives
        // "base_u_r_l".
        if (c.isUpper()) {
            name += u'_';
            name += c.toLower();
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace

SnakeCaseDecoder::SnakeCaseDecoder(const QJsonObject &object, QString path)
    : m_path(std::move(path))
{
    // Two spellings of one field share an entry and the later one replaces the earlier. Keys come
    // in sorted order, so with both "baseUrl" and "base_url" given, the second is kept.
    for (auto it = object.begin(); it != object.end(); ++it)
        m_entries.insert(convertedKey(it.key()), Entry {it.key(), it.value()});
}

QString SnakeCaseDecoder::convertedKey(const QString &key)
{
    QString converted;
    converted.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // The length test comes first so that a trailing "_" is not read past. An underscore stays
        // unless a letter follows: "base_url" gives "baseUrl", "line_2" is unchanged, and "a__b"
        // gives "a_B".
        if (c == u'_' && i + 1 < key.size() && key.at(i + 1).isLetter()) {
            converted += key.at(++i).toUpper();
            continue;
        }
        converted += c;
    }
    return converted;
}

QJsonValue SnakeCaseDecoder::valueOf(const QString &field) const
{
    const auto found = m_entries.constFind(field);
    if (found == m_entries.constEnd() || found->value.isUndefined())
        return QJsonValue(QJsonValue::Null);
    return found->value;
}

QString SnakeCaseDecoder::pathOf(const QString &field) const
{
    const auto found = m_entries.constFind(field);
    // Prefers the agent's own spelling, so the message points at what was sent. With path
    // "tabs[1]" and no entry for "baseUrl", the result is "tabs[1].base_url".
    const QString key = found != m_entries.constEnd() ? found->key : snakeName(field);
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

void SnakeCaseDecoder::require(const QString &field) const
{
    // An explicit null fails here too, with the same message as an absent key.
    if (valueOf(field).isNull())
        throw Failure {pathOf(field) + QStringLiteral(": required key is missing")};
}

void SnakeCaseDecoder::fail(const QString &field, const QString &expectation) const
{
    // Never returns, which the readers depend on: they convert the value right after the check
    // with no else branch.
    throw Failure {pathOf(field) + QStringLiteral(": ") + expectation};
}

std::optional<QString> SnakeCaseDecoder::text(const QString &field) const
{
    const QJsonValue value = valueOf(field);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(field, QStringLiteral("expected a string"));
    return value.toString();
}

QString SnakeCaseDecoder::requiredText(const QString &field) const
{
    require(field);
    // Never empty here: after require(), text() either returns a string or throws.
    return *text(field);
}

std::optional<bool> SnakeCaseDecoder::boolean(const QString &field) const
{
    const QJsonValue value = valueOf(field);
    if (value.isNull())
        return std::nullopt;
    if (!value.isBool())
        fail(field, QStringLiteral("expected a boolean"));
    return value.toBool();
}

std::optional<qint64> SnakeCaseDecoder::integer(const QString &field) const
{
    const QJsonValue value = valueOf(field);
    if (value.isNull())
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number
        || std::fabs(number) > kLargestExactInteger)
        fail(field, QStringLiteral("expected an integer within \u00B12^53"));
    return qint64(number);
}

std::optional<SnakeCaseDecoder> SnakeCaseDecoder::object(const QString &field) const
{
    const QJsonValue value = valueOf(field);
    if (value.isNull())
        return std::nullopt;
    if (!value.isObject())
        fail(field, QStringLiteral("expected an object"));
    return SnakeCaseDecoder(value.toObject(), pathOf(field));
}

QList<SnakeCaseDecoder> SnakeCaseDecoder::requiredObjects(const QString &field) const
{
    // Rejects an absent or null field, but an empty array passes and gives an empty list.
    require(field);
    const QJsonValue value = valueOf(field);
    if (!value.isArray())
        fail(field, QStringLiteral("expected an array of objects"));
    const QJsonArray array = value.toArray();
    QList<SnakeCaseDecoder> objects;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString itemPath = pathOf(field) + u'[' + QString::number(i) + u']';
        // Thrown directly because fail() builds its path from a field name and could not add the
        // index. One bad element fails the whole list.
        if (!array.at(i).isObject())
            throw Failure {itemPath + QStringLiteral(": expected an object")};
        objects.append(SnakeCaseDecoder(array.at(i).toObject(), itemPath));
    }
    return objects;
}

QStringList SnakeCaseDecoder::requiredTexts(const QString &field) const
{
    require(field);
    const QJsonValue value = valueOf(field);
    if (!value.isArray())
        fail(field, QStringLiteral("expected an array of strings"));
    const QJsonArray array = value.toArray();
    QStringList texts;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // A null element is refused as well, unlike a null field of an optional reader. For "args"
        // holding ["a", 3] the message is "args[1]: expected a string".
        if (!array.at(i).isString())
            throw Failure {pathOf(field) + u'[' + QString::number(i) + u']'
                           + QStringLiteral(": expected a string")};
        texts.append(array.at(i).toString());
    }
    return texts;
}

} // namespace vantorel
