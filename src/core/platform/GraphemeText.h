#pragma once

#include <QString>

namespace vantorel {

// The text itself while it has at most `whole` user-perceived characters; else its first
// `kept` ones and an ellipsis. A cut never splits an accented letter or an emoji.
QString elidedGraphemes(const QString &text, qsizetype whole, qsizetype kept);

} // namespace vantorel
