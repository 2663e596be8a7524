#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// Reads a tool's JSON arguments into value records. Keys are matched after snake_case
// conversion (each "_" before a letter gives that letter in capitals, so camelCase keys pass
// too); unknown keys are ignored and null counts as not given. Types are strict: a boolean
// must be a JSON boolean, an integer an integral number within ±2^53, a text a string, an
// enumeration one of its raw texts exactly. A failure throws Failure naming the key path and
// the expected type, never the value given: values can be secrets.
class SnakeCaseDecoder
{
public:
    struct Failure
    {
        QString description;
    };

    explicit SnakeCaseDecoder(const QJsonObject &object, QString path = {});

    static QString convertedKey(const QString &key);

    // Fields are named by their camel-case record names.
    std::optional<QString> text(const QString &field) const;
    QString requiredText(const QString &field) const;
    std::optional<bool> boolean(const QString &field) const;
    std::optional<qint64> integer(const QString &field) const;
    std::optional<SnakeCaseDecoder> object(const QString &field) const;
    QList<SnakeCaseDecoder> requiredObjects(const QString &field) const;
    QStringList requiredTexts(const QString &field) const;

    template<typename Enum, typename FromRaw>
    std::optional<Enum> enumeration(const QString &field, FromRaw fromRaw,
                                    const QList<Enum> &cases) const
    {
        const std::optional<QString> raw = text(field);
        if (!raw)
            return std::nullopt;
        if (const std::optional<Enum> value = fromRaw(*raw))
            return value;
        QStringList names;
        for (Enum c : cases)
            names.append(u'"' + rawValue(c) + u'"');
        fail(field, QStringLiteral("expected one of ") + names.join(QStringLiteral(", ")));
    }
    template<typename Enum, typename FromRaw>
    Enum requiredEnumeration(const QString &field, FromRaw fromRaw, const QList<Enum> &cases) const
    {
        require(field);
        return *enumeration(field, fromRaw, cases);
    }

    // The record read by T::decode, or none with *error set to the tool's message
    // ("invalid arguments: " and the failure's description).
    template<typename T>
    static std::optional<T> decode(const QJsonObject &arguments, QString *error)
    {
        try {
            return T::decode(SnakeCaseDecoder(arguments));
        } catch (const Failure &failure) {
            if (error)
                *error = QStringLiteral("invalid arguments: ") + failure.description;
            return std::nullopt;
        }
    }

private:
    struct Entry
    {
        QString key; // as the agent wrote it
        QJsonValue value;
    };

    // Null when the field is not given.
    QJsonValue valueOf(const QString &field) const;
    QString pathOf(const QString &field) const;
    void require(const QString &field) const;
    [[noreturn]] void fail(const QString &field, const QString &expectation) const;

    QHash<QString, Entry> m_entries;
    QString m_path;
};

} // namespace vantorel
