#pragma once

#include <QString>

namespace vantorel::KitClipboard {

// Puts text on the clipboard in place of what was there. With holdsSecret the copy carries
// the hint by which clipboard histories leave it out (passwords, bearer tokens).
void putText(const QString &text, bool holdsSecret);

} // namespace vantorel::KitClipboard
