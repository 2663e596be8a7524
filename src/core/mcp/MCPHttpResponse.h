#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringView>
#include <optional>

namespace vantorel {

// The bytes of one answer: the status line, the body's type and length, and whether the
// connection stays open. Nothing else is ever written.
QByteArray mcpHttpResponse(const QByteArray &status, const std::optional<QByteArray> &body = {},
                           bool keepAlive = true);

// A reply object as its body: compact UTF-8 JSON with "/" written as "\/"; "{}" when it
// cannot be written.
QByteArray mcpReplyBody(const QJsonObject &reply);
// Compact JSON with every "/" written as "\/", as mcpReplyBody writes it.
QByteArray mcpEscapedSlashes(QByteArray json);
// Appends a text as Qt writes it in compact JSON: UTF-8, with the quote, the backslash and the
// control characters escaped, and a surrogate without its other half as its \u escape.
void mcpAppendJSONString(QByteArray &out, QStringView text);

} // namespace vantorel
