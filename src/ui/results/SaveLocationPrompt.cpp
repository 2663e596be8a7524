#include "SaveLocationPrompt.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace vantorel {

SaveLocationRequest SaveLocationRequest::forExport(ExportFormat format,
                                                   const QString &suggestedName)
{
    return {format, vantorel::nameFilter(format), vantorel::defaultSuffix(format),
            proposedExportFileName(suggestedName, format)};
}

SaveLocationPrompt systemSaveLocationPrompt()
{
    return [](QWidget *parent, const SaveLocationRequest &request) -> std::optional<QString> {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        // A dialog object rather than getSaveFileName, which has no default suffix.
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(request.nameFilter);
        dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.setDirectory(folder);
        // The name is joined to the folder here and is never read as a path.
        dialog.selectFile(QDir(folder).filePath(request.proposedFileName));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return std::nullopt;
        return chosen.first();
    };
}

} // namespace vantorel
