/*
 * Builds the errors a TablePlus import can end with, each pairing a kind that callers can branch
 * on with the sentence meant for the user.
 */
#include "TablePlusImportError.h"

namespace vantorel {

TablePlusImportError TablePlusImportError::notAnExport()
{
    return {Kind::notAnExport, QStringLiteral("This doesn't look like a TablePlus export file.")};
}

TablePlusImportError TablePlusImportError::wrongPassword()
{
    return {Kind::wrongPassword,
            QStringLiteral("Incorrect password, or this isn't a TablePlus export.")};
}

TablePlusImportError TablePlusImportError::corrupted()
{
    return {Kind::corrupted, QStringLiteral("The file appears to be corrupted.")};
}

// The version goes into the sentence, so 9 gives "Unsupported file version (9)" with the advice to
// export again.
TablePlusImportError TablePlusImportError::unsupportedVersion(int version)
{
    return {Kind::unsupportedVersion,
            QStringLiteral("Unsupported file version (%1). Re-export from a current TablePlus.")
                .arg(version)};
}

TablePlusImportError TablePlusImportError::notAList()
{
    return {Kind::notAList, QStringLiteral("Couldn't read the connection list inside the file.")};
}

} // namespace vantorel
