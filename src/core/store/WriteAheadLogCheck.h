#pragma once

#include <QString>

namespace vantorel {

// Whether a SQLite write-ahead log holds committed changes that SQLite would silently drop.
// SQLite applies a log only up to its first frame with a wrong checksum, so a damaged header
// or a damaged frame before a later commit loses transactions that were reported as saved.
// A torn last transaction (a crash while writing it) was never committed and is not damage.
bool writeAheadLogIsDamaged(const QString &walPath);

} // namespace vantorel
