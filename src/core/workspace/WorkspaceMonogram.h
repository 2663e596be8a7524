#pragma once

#include <QString>

namespace vantorel {

// A connection's initials for its sidebar tile: the first letters of its first two words
// (split at spaces only), upper-cased; "?" for a name without words.
QString workspaceMonogram(const QString &name);

} // namespace vantorel
