#pragma once

#include "ConnectionFormParts.h"
#include "core/kit/KitOption.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// What a connection form shows for its values, and the one edit it makes by itself: taking
// over a chosen SQLite file.
namespace ConnectionFormRules {

// The engine whose block is shown: none when the form is not bound to an engine.
std::optional<DatabaseEngine> shownEngine(const ConnectionFormValues &values,
                                          const ConnectionFormParts &parts);
bool showsFileBlock(std::optional<DatabaseEngine> engine);
QString databasePlaceholder(std::optional<DatabaseEngine> engine);
QString userPlaceholder(std::optional<DatabaseEngine> engine);

// "Disable", "Prefer", "Require", "Verify-Full", valued with their SSLMode as int.
QList<KitOption> sslOptions();
// "None" (no value) first, then each group by its name, valued with its id; two groups of one
// name are two entries.
QList<KitOption> groupOptions(const QList<ConnectionGroup *> &groups);
QString accessLine(bool readOnly);
// Why the database port (or the SSH port) cannot be used, shown under its field; empty when
// it can.
QString portReason(const ConnectionFormValues &values);
QString sshPortReason(const ConnectionFormValues &values);

// The file's name without its last extension ("a.b" for "a.b.sqlite").
QString nameFromFile(const QString &path);

// Takes over a chosen database file: stores its path when the path is bound, names a nameless
// connection after the file, and switches encryption on (never off) when the file looks
// encrypted and the encryption form is given.
void applyChosenSQLiteFile(ConnectionFormValues &values, const ConnectionFormParts &parts,
                           const QString &path);

} // namespace ConnectionFormRules

} // namespace vantorel
