#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace vantorel {

// The modal open panel of the connection editor: one existing file. Hidden files are listed
// only with listHidden (SSH keys live in ~/.ssh); elsewhere the panel's own "Show hidden
// files" lists them when asked. Answers the chosen path, or nothing when cancelled.
std::optional<QString> runOpenPanel(QWidget *parent, const QString &message,
                                    const QStringList &nameFilters = {}, bool listHidden = false);

} // namespace vantorel
