#pragma once

#include "core/database/QueryResult.h"

#include <QString>
#include <variant>

namespace vantorel {

// Where a proposal's query stands.
struct RunState
{
    // shown: how many of the result's leading rows the card displays.
    struct Success
    {
        QueryResult result;
        qint64 shown = 0;
    };
    struct Failed
    {
        QString message;
    };
    struct Idle
    {
    };
    struct Running
    {
    };

    std::variant<Success, Failed, Idle, Running> value = Idle {};

    static RunState success(QueryResult result, qint64 shown)
    {
        return {Success {std::move(result), shown}};
    }
    static RunState failed(QString message) { return {Failed {std::move(message)}}; }
    static RunState idle() { return {Idle {}}; }
    static RunState running() { return {Running {}}; }

    bool isSuccess() const { return std::holds_alternative<Success>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    bool isRunning() const { return std::holds_alternative<Running>(value); }
    // The result of a success, else null.
    const QueryResult *result() const
    {
        const auto *success = std::get_if<Success>(&value);
        return success ? &success->result : nullptr;
    }
};

} // namespace vantorel
