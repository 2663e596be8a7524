#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// Why a TablePlus export could not be imported; the message is what the import view shows.
class TablePlusImportError : public UserFacingError
{
public:
    enum class Kind { notAnExport, wrongPassword, corrupted, unsupportedVersion, notAList };

    static TablePlusImportError notAnExport();
    static TablePlusImportError wrongPassword();
    static TablePlusImportError corrupted();
    static TablePlusImportError unsupportedVersion(int version);
    static TablePlusImportError notAList();

    Kind kind() const { return m_kind; }

private:
    TablePlusImportError(Kind kind, const QString &message) : UserFacingError(message), m_kind(kind)
    { }
    Kind m_kind;
};

} // namespace vantorel
