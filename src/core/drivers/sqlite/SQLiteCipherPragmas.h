#pragma once

#include "core/store/SQLiteCipher.h"
#include "core/store/SQLiteCipherParams.h"

#include <QStringList>

namespace vantorel {

// The pragmas that follow "PRAGMA cipher" and precede the key, in order, for the scheme in
// use. sqlcipher always gets its legacy pragma (version 4 unless told otherwise), since the
// engine's own default differs from what SQLCipher writes today; the other schemes get one
// only when legacy is set. kdf_iter follows for every scheme when set. Numbers are not
// range-checked here: the engine refuses what it cannot use when the pragma runs.
QStringList sqliteCipherPragmas(SQLiteCipher scheme, const SQLiteCipherParams &params);

} // namespace vantorel
