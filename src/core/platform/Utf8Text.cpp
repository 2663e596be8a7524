#include "Utf8Text.h"

#include <QStringDecoder>

namespace vantorel {

QString textFromUtf8(QByteArrayView bytes)
{
    // Only a leading EF BB BF is at risk; everything else takes Qt's fast path.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless
                               | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString textFromUtf8(const char *bytes)
{
    return bytes ? textFromUtf8(QByteArrayView(bytes, qstrlen(bytes))) : QString();
}

} // namespace vantorel
