#pragma once

#include <QString>
#include <QtGlobal>

namespace vantorel {

// The texts of the bars over an editable grid while work is staged. Key glyphs read as the
// platform names its keys ("Esc Cancel", "Ctrl+S Save 3" here; the glyphs on macOS).
namespace StagedWorkText {

QString deletesSummary(qsizetype count); // "2 rows staged for delete"
QString editsSummary(qsizetype count); // "1 cell edited"
QString cancelLabel(); // "⎋ Cancel"
QString saveLabel(qsizetype count); // "⌘S Save n"
QString deleteLabel(qsizetype count); // "⌘S Delete n"

} // namespace StagedWorkText

} // namespace vantorel
