#pragma once

#include <QStringList>

namespace vantorel {

// The keys of JSON objects made from columns. A result may name two columns alike (a join's
// two "id"s) and a JSON reader keeps only one of two equal keys, so a repeated name gets "_2",
// "_3" … appended, the first number that makes it differ from every name and key before:
// "id", "id" gives "id", "id_2". Names that are already unique stay as they are.
QStringList uniqueKeys(const QStringList &names);

} // namespace vantorel
