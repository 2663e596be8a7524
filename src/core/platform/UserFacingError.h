#pragma once

#include <QString>
#include <stdexcept>

namespace vantorel {

// How much of an error's text is kept. A server may quote a value of megabytes back
// (PostgreSQL's "invalid input syntax for type integer: "…""), and a text that size froze every
// view that lays it out, besides being logged and handed to the model.
inline constexpr qsizetype kErrorMessageReach = 4000;

// The text as an error keeps it: whole, or its first kErrorMessageReach characters and "…".
QString boundedErrorMessage(const QString &message);

// Base of every error whose message is shown to the user as it stands.
class UserFacingError : public std::runtime_error
{
public:
    explicit UserFacingError(const QString &message)
        : UserFacingError(Bounded {boundedErrorMessage(message)})
    { }

    QString message() const { return m_message; }

private:
    struct Bounded
    {
        QString text;
    };
    explicit UserFacingError(Bounded bounded)
        : std::runtime_error(bounded.text.toStdString()), m_message(std::move(bounded.text))
    { }

    QString m_message;
};

// Thrown where an owner cancelled the work; callers treat it as a quiet ending, not a failure.
class CancelledError : public std::exception
{
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

// Thrown by raceWithTimeout when the timer wins.
class TimeoutError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

// The message to show for any caught exception: a user-facing text as it stands, else the
// given fallback (internal texts are diagnostics, not messages).
QString userFacingMessage(const std::exception_ptr &error, const QString &fallback);

// The best description of any caught exception: a user-facing text, else what() of a
// standard exception, else the fallback.
QString errorDescription(const std::exception_ptr &error,
                         const QString &fallback = QStringLiteral("Unknown error."));

} // namespace vantorel
