/*
 * Copies a libpq result into Qt containers and decodes single cells on demand. fromResult keeps
 * the cells as raw bytes, beside one list of names and one of type identifiers by column. The
 * readers reach a cell through value, whose index check also covers their later lookups in m_types
 * and m_names. int32 builds on int64, and text on optionalText, so each pair shares one type
 * check.
 */
#include "PgRows.h"

#include "PgError.h"
#include "core/platform/Utf8Text.h"

#include <QtEndian>
#include <libpq-fe.h>

namespace vantorel {

namespace {

PgError readError(const QString &what)
{
    return PgError(PgError::Kind::Client,
                   QStringLiteral("Unexpected value in result: %1").arg(what));
}

} // namespace

PgRows PgRows::fromResult(const PGresult *result)
{
    PgRows rows;
    const int columns = PQnfields(result);
    for (int c = 0; c < columns; ++c) {
        rows.m_names.append(textFromUtf8(PQfname(result, c)));
        rows.m_types.append(PQftype(result, c));
    }
    const int count = PQntuples(result);
    rows.m_rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QList<std::optional<QByteArray>> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // libpq returns an empty string for NULL too, so only this test keeps the two apart.
            // The explicit length matters because binary values may contain zero bytes.
            if (PQgetisnull(result, r, c))
                row.append(std::nullopt);
            else
                row.append(QByteArray(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
        }
        rows.m_rows.append(std::move(row));
    }
    const char *affected = PQcmdTuples(const_cast<PGresult *>(result));
    // PQcmdTuples also counts the rows of a SELECT, hence the column test. An UPDATE of three rows
    // gives "3"; a command without a count gives an empty string and leaves the field unset.
    if (columns == 0 && affected && *affected)
        rows.m_rowsAffected = QByteArray(affected).toLongLong();
    return rows;
}

const std::optional<QByteArray> &PgRows::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_names.size())
        throw readError(QStringLiteral("no cell %1,%2").arg(row).arg(column));
    return m_rows[row][column];
}

bool PgRows::isNull(int row, int column) const
{
    return !value(row, column).has_value();
}

qint64 PgRows::int64(int row, int column) const
{
    const auto &cell = value(row, column);
    if (!cell)
        throw readError(QStringLiteral("NULL in column %1").arg(m_names[column]));
    const char *p = cell->constData();
    // The size check keeps the read inside the cell. Narrower values widen with their sign: two
    // bytes FF FE become -2.
    switch (m_types[column]) {
    case 20:
        if (cell->size() == 8)
            return qFromBigEndian<qint64>(p);
        break;
    case 23:
        if (cell->size() == 4)
            return qFromBigEndian<qint32>(p);
        break;
    case 21:
        if (cell->size() == 2)
            return qFromBigEndian<qint16>(p);
        break;
    default:
        break;
    }
    throw readError(QStringLiteral("column %1 is not an integer").arg(m_names[column]));
}

qint32 PgRows::int32(int row, int column) const
{
    const qint64 v = int64(row, column);
    // An 8-byte 2147483648 throws here instead of wrapping to a negative number.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw readError(QStringLiteral("column %1 is out of range").arg(m_names[column]));
    return qint32(v);
}

bool PgRows::boolean(int row, int column) const
{
    const auto &cell = value(row, column);
    if (!cell || m_types[column] != 16 || cell->size() != 1)
        throw readError(QStringLiteral("column %1 is not a boolean").arg(m_names[column]));
    return cell->at(0) != 0;
}

QString PgRows::text(int row, int column) const
{
    const auto value = optionalText(row, column);
    if (!value)
        throw readError(QStringLiteral("NULL in column %1").arg(m_names[column]));
    return *value;
}

std::optional<QString> PgRows::optionalText(int row, int column) const
{
    const auto &cell = value(row, column);
    // NULL returns before the type check, so it gives nullopt even in a column that isn't text.
    if (!cell)
        return std::nullopt;
    switch (m_types[column]) {
    case 25: // text
    case 19: // name
    case 1042: // character
    case 1043: // varchar
    case 18: // "char"
    case 114: // json
        return textFromUtf8(*cell);
    default:
        throw readError(QStringLiteral("column %1 is not text").arg(m_names[column]));
    }
}

} // namespace vantorel
