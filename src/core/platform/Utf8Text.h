#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantorel {

// UTF-8 bytes as text with every character kept: a leading U+FEFF stays (Qt's plain UTF-8
// decoding takes it for a byte-order mark and drops it); invalid sequences become U+FFFD.
// Every decode of cell bytes and column names goes through here.
QString textFromUtf8(QByteArrayView bytes);
// The same for a zero-terminated string; null gives an empty text.
QString textFromUtf8(const char *bytes);
inline QString textFromUtf8(const QByteArray &bytes)
{
    return textFromUtf8(QByteArrayView(bytes));
}

} // namespace vantorel
