#pragma once

#include <QString>

#include <optional>

namespace vantorel {

// The order of two cell texts used by row sorting: −1, 0 or 1. With numeric set, two texts
// that both read as numbers (strtod in the C locale consuming the whole text, no leading
// blank) compare by value; NaN sorts after every other number and equals NaN, and every
// number sorts before every text that is not one, so the order is total. Everything else compares
// as a file browser orders names: ignoring case, with runs of digits by value, and falling back to
// an exact comparison so that only equal texts give 0. Sorts built on it must be stable.
int compareCellText(const QString &a, const QString &b, bool numeric);

// The number a cell text reads as under that rule: present, no leading blank, and strtod in
// the C locale consuming all of it (so inf and nan read too). None otherwise.
std::optional<double> cellNumber(const std::optional<QString> &text);

} // namespace vantorel
