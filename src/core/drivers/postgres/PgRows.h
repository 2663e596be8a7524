#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

typedef struct pg_result PGresult;

namespace vantorel {

// A whole (small) result in binary format with typed readers, for catalogue queries.
// Readers throw PgError when a value is NULL or of another type than asked.
class PgRows
{
public:
    PgRows() = default;
    static PgRows fromResult(const PGresult *result);

    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return int(m_names.size()); }
    QString columnName(int column) const { return m_names.value(column); }
    quint32 columnType(int column) const { return m_types.value(column); }
    std::optional<qint64> rowsAffected() const { return m_rowsAffected; }

    bool isNull(int row, int column) const;
    // int8, int4 and int2 values all read as 64-bit integers.
    qint64 int64(int row, int column) const;
    qint32 int32(int row, int column) const;
    bool boolean(int row, int column) const;
    QString text(int row, int column) const;
    std::optional<QString> optionalText(int row, int column) const;

private:
    const std::optional<QByteArray> &value(int row, int column) const;

    QList<QString> m_names;
    QList<quint32> m_types;
    QList<QList<std::optional<QByteArray>>> m_rows;
    std::optional<qint64> m_rowsAffected;
};

} // namespace vantorel
