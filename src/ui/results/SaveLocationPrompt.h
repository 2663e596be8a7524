#pragma once

#include "core/results/ExportFormat.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace vantorel {

// What a save dialog for an export offers: the format's filter and default suffix, and the
// proposed file name (a plain name, never a path).
struct SaveLocationRequest
{
    ExportFormat format = ExportFormat::json;
    QString nameFilter;
    QString defaultSuffix;
    QString proposedFileName;

    static SaveLocationRequest forExport(ExportFormat format, const QString &suggestedName);
};

// Asks the user where an export goes: the chosen path, or nothing when cancelled. Tests hand
// in a prompt that answers at once.
using SaveLocationPrompt
    = std::function<std::optional<QString>(QWidget *parent, const SaveLocationRequest &request)>;

// The desktop's modal save dialog, opened in the user's documents folder with the proposed
// name in it.
SaveLocationPrompt systemSaveLocationPrompt();

} // namespace vantorel
