#include "OpenPanel.h"

#include <QFileDialog>

namespace vantorel {

std::optional<QString> runOpenPanel(QWidget *parent, const QString &message,
                                    const QStringList &nameFilters, bool listHidden)
{
    QFileDialog panel(parent, message);
    panel.setFileMode(QFileDialog::ExistingFile);
    if (!nameFilters.isEmpty())
        panel.setNameFilters(nameFilters);
#ifndef Q_OS_MACOS
    // Desktop dialogs ignore the filter flags; ours honours them.
    panel.setOption(QFileDialog::DontUseNativeDialog);
#endif
    if (listHidden)
        panel.setFilter(panel.filter() | QDir::Hidden);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

} // namespace vantorel
