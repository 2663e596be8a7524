#pragma once

#include <QString>
#include <exception>

namespace vantorel {

class StoreStatus;

// The text shown when saving a model fails: the error's description, domain and code, the
// underlying error when there is one, the store's location and, when the store needs
// attention, what is wrong with it.
QString describeSaveFailure(const std::exception &error);
QString describeSaveFailure(const std::exception &error, const StoreStatus &status);

// The storage report the user can copy.
QString storageDiagnosticsText();
QString storageDiagnosticsText(const StoreStatus &status, const QString &directory);

// The app's version and build, "?" for a value that is missing.
QString appVersionWithBuild();

} // namespace vantorel
