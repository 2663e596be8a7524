#pragma once

#include "MCPServerLimits.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace vantorel {

// The head of one HTTP request to an MCP server: header names trimmed and lower-cased,
// values trimmed; a later header of the same name replaces the earlier one, except that two
// Host headers, or two Content-Length headers that differ, refuse the request.
struct MCPHttpHead
{
    QString method;
    QHash<QString, QString> headers;
    qint64 bodyLength = 0;

    QString header(const QString &name) const { return headers.value(name); }
};

// Cutting a head off the front of a connection's bytes: not yet whole, whole (and how many
// bytes it took, the blank line included), or refused with the status to answer before
// closing.
struct MCPHeadCut
{
    enum class State { incomplete, whole, refused };
    State state = State::incomplete;
    MCPHttpHead head;
    qsizetype headBytes = 0;
    QByteArray refusal;

    static MCPHeadCut refused(QByteArray status) { return {State::refused, {}, 0, std::move(status)}; }
};

MCPHeadCut cutHTTPHead(const QByteArray &buffer, const MCPServerLimits &limits);

} // namespace vantorel
