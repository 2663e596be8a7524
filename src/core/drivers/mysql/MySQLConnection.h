#pragma once

#include "core/platform/CancellationToken.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <mysql.h>

namespace vantorel {

// What one connection attempt needs. The password and the trust roots file live only here
// and in the client library's own handle.
struct MySQLConnectOptions
{
    QString host;
    int port = 3306;
    QString username;
    std::optional<QString> password;
    QString database;
    bool tls = false;
    bool verifyCertificate = false;
    // PEM file of trusted certificates; empty means the system's trust roots.
    QString trustRootsFile;
    // Limit of the TCP connection attempt (the handshake after it has none of its own).
    int tcpConnectTimeoutSeconds = 10;
};

// A result column as the server describes it.
struct MySQLColumn
{
    QString name;
    int type = 0;
    unsigned flags = 0;
};

// One row's cell texts, built in one reused buffer so that streaming allocates per row, not
// per cell.
class MySQLRowCells
{
public:
    int size() const { return int(m_present.size()); }
    bool isPresent(int i) const { return m_present[i]; }
    QByteArrayView cell(int i) const
    {
        const qsizetype begin = i == 0 ? 0 : m_ends[i - 1];
        return QByteArrayView(m_bytes.constData() + begin, m_ends[i] - begin);
    }
    qsizetype byteCount() const { return m_bytes.size(); }

    void clear()
    {
        m_bytes.resize(0);
        m_ends.clear();
        m_present.clear();
    }
    void appendAbsent()
    {
        m_ends.push_back(m_bytes.size());
        m_present.push_back(false);
    }
    void append(QByteArrayView text)
    {
        m_bytes.append(text);
        m_ends.push_back(m_bytes.size());
        m_present.push_back(true);
    }

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
    std::vector<bool> m_present;
};

// Rows of a text-protocol query, read whole.
struct MySQLSimpleResult
{
    QList<QByteArray> columnNames;
    QList<QList<std::optional<QByteArray>>> rows;

    // The value of the first column of that name in row `row`, if any.
    std::optional<QByteArray> value(int row, const QByteArray &column) const;
};

// One connection of the MariaDB client library. Not thread-safe: every call after open() must
// come from one thread at a time (the owner's worker).
class MySQLConnection
{
public:
    using RowSink = std::function<void(const QList<MySQLColumn> &, const MySQLRowCells &)>;

    // Connects on the calling thread. The client's non-blocking API is driven in short slices
    // so that tripping `abandon` stops an attempt stuck in a silent handshake (CancelledError).
    // Client and server failures throw MySQLClientError.
    static std::unique_ptr<MySQLConnection> open(const MySQLConnectOptions &options,
                                                 const CancellationToken &abandon);
    ~MySQLConnection();
    MySQLConnection(const MySQLConnection &) = delete;
    MySQLConnection &operator=(const MySQLConnection &) = delete;

    // A text-protocol statement with all its rows.
    MySQLSimpleResult simpleQuery(const QByteArray &sql);

    struct Outcome
    {
        bool hasResultSet = false;
        std::optional<quint64> affectedRows;
        // The result set's columns, known with no row read.
        QList<MySQLColumn> columns;
    };
    // Runs sql as a prepared statement with text parameters (absent = NULL), fetching rows
    // unbuffered in the binary protocol and handing each to sink as cell texts. An exception
    // thrown by the sink ends the statement and propagates.
    Outcome executePrepared(const QByteArray &sql, const QList<std::optional<QString>> &binds,
                            const RowSink &sink);

    // The TLS cipher of the connection, empty when it is not encrypted.
    QString tlsCipher() const;
    MYSQL *handle() const { return m_mysql; }

private:
    explicit MySQLConnection(MYSQL *mysql) : m_mysql(mysql) { }
    MYSQL *m_mysql;
};

} // namespace vantorel
