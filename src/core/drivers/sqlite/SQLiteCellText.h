#pragma once

#include "core/database/CellText.h"

#include <QByteArray>

namespace vantorel {

// The UTF-8 text a grid shows for one SQLite value, from the engine's storage class
// (SQLITE_INTEGER … SQLITE_NULL) and its raw bytes; nothing for NULL. The answer views data,
// or scratch when the bytes had to be rewritten, so it lives as long as both.
// Numbers keep the engine's own text form. Text is kept whole (zero bytes included) with
// ill-formed sequences replaced by U+FFFD. A blob that is valid UTF-8 without a zero byte
// reads as text; any other blob becomes "0x" and lower-case hex of every byte, so no byte is
// lost and an edit can write it back as a blob literal.
CellBytes sqliteCellText(int storageClass, const char *data, int size, QByteArray &scratch);

// Every byte as two lower-case hexadecimal digits, no separators.
QByteArray hexString(const QByteArray &bytes);

} // namespace vantorel
