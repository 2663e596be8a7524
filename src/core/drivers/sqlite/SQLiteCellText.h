#pragma once

#include <QByteArray>
#include <optional>

namespace vantorel {

// The UTF-8 text a grid shows for one SQLite value, from the engine's storage class
// (SQLITE_INTEGER … SQLITE_NULL) and its raw bytes; nothing for NULL.
// Numbers keep the engine's own text form. Text is kept whole (zero bytes included) with
// ill-formed sequences replaced by U+FFFD. A blob that is valid UTF-8 without a zero byte
// reads as text; any other blob becomes "0x" and lower-case hex of every byte, so no byte is
// lost and an edit can write it back as a blob literal.
std::optional<QByteArray> sqliteCellText(int storageClass, const char *data, int size);

// Every byte as two lower-case hexadecimal digits, no separators.
QByteArray hexString(const QByteArray &bytes);

} // namespace vantorel
