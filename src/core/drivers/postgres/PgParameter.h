#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <optional>

namespace vantorel {

// One bound parameter, sent in binary format: text (type 25), a 64-bit integer (type 20),
// a 32-bit integer (type 23), or NULL of a type the server infers.
class PgParameter
{
public:
    static PgParameter null() { return PgParameter(0, std::nullopt); }
    static PgParameter text(const QString &value) { return PgParameter(25, value.toUtf8()); }
    static PgParameter optionalText(const std::optional<QString> &value)
    {
        return value ? text(*value) : null();
    }
    static PgParameter int64(qint64 value)
    {
        QByteArray bytes(8, Qt::Uninitialized);
        qToBigEndian(value, bytes.data());
        return PgParameter(20, bytes);
    }
    static PgParameter int32(qint32 value)
    {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(value, bytes.data());
        return PgParameter(23, bytes);
    }

    quint32 type() const { return m_type; }
    const std::optional<QByteArray> &bytes() const { return m_bytes; }

private:
    PgParameter(quint32 type, std::optional<QByteArray> bytes)
        : m_type(type), m_bytes(std::move(bytes))
    { }

    quint32 m_type;
    std::optional<QByteArray> m_bytes;
};

} // namespace vantorel
