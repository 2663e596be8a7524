/*
 * Replaces the clipboard's contents with a single new mime object, which also carries the hint
 * when the text is secret.
 */
#include "KitClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vantorel::KitClipboard {

void putText(const QString &text, bool holdsSecret)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(text);
    // Clipboard histories leave out what carries this hint.
    if (holdsSecret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The hint must be set before this call, which hands ownership of data to the clipboard.
    clipboard->setMimeData(data);
}

} // namespace vantorel::KitClipboard
