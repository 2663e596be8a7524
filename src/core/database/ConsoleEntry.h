#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace vantorel {

// One line of a workspace's console. Identified by id; it has no equality of its own.
struct ConsoleEntry
{
    enum class Kind { system, query, error, notice };

    ConsoleEntry() : ConsoleEntry(Kind::system, QString()) { }
    ConsoleEntry(Kind kind, QString message, std::optional<qint64> durationMS = std::nullopt,
                 std::optional<qint64> rowCount = std::nullopt)
        : id(QUuid::createUuid()),
          timestamp(QDateTime::currentDateTime()),
          kind(kind),
          message(std::move(message)),
          durationMS(durationMS),
          rowCount(rowCount)
    { }

    QUuid id;
    QDateTime timestamp;
    Kind kind;
    QString message;
    // Elapsed time of the reported operation, when it was timed.
    std::optional<qint64> durationMS;
    // Rows returned or affected by the reported statement, where that applies.
    std::optional<qint64> rowCount;
};

// Where schema providers and others send console lines; the workspace holds itself weakly in
// it, so lines that arrive after the workspace is gone are dropped.
using ConsoleSink = std::function<void(const ConsoleEntry &)>;

} // namespace vantorel
