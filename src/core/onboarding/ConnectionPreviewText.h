#pragma once

#include "core/database/DatabaseEngine.h"

#include <QString>

namespace vantorel {

// The texts of the decorative connection card, from the values being edited.
namespace ConnectionPreviewText {

// The name, or "My database" when it is empty or only spaces and tabs.
QString title(const QString &name);
// "host:port" for a server ("localhost" standing in for an empty host); the file's name for
// SQLite ("No file selected" without one).
QString address(DatabaseEngine engine, const QString &host, qint64 port, const QString &filePath);
// The database name for a server; empty for SQLite.
QString detail(DatabaseEngine engine, const QString &database);

} // namespace ConnectionPreviewText

} // namespace vantorel
