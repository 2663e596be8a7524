#pragma once

#include "core/platform/UserFacingError.h"

#include <QString>
#include <optional>

namespace vantorel {

// Domain, code and description of an error beneath a store error (SQLite's own, as a rule).
struct ErrorDetails
{
    QString domain;
    qint64 code = 0;
    QString description;
};

// The object store's error: why a container could not be opened or a save failed, with the
// library error that caused it.
class StoreError : public UserFacingError
{
public:
    enum class Code {
        openFailed = 1, // the file could not be opened or read as a store
        notAStore = 2, // a store whose tables do not match its version
        saveFailed = 3, // the changes could not be written; nothing was saved
        fetchFailed = 4, // reading objects failed
        madeByNewerVersion = 5, // a store of ours that a newer version has migrated
        belongsToAnotherProgram = 6, // a readable SQLite file of something else
    };

    StoreError(Code code, const QString &description,
               std::optional<ErrorDetails> underlying = std::nullopt)
        : UserFacingError(description), m_code(code), m_underlying(std::move(underlying))
    { }

    static QString errorDomain() { return QStringLiteral("vantorel.store"); }
    QString domain() const { return errorDomain(); }
    Code code() const { return m_code; }
    QString localizedDescription() const { return message(); }
    const std::optional<ErrorDetails> &underlying() const { return m_underlying; }

private:
    Code m_code;
    std::optional<ErrorDetails> m_underlying;
};

} // namespace vantorel
