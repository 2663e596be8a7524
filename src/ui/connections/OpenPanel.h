#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace vantorel {

// The modal open panel of the connection editor: one existing file, hidden files listed (keys
// and databases often live in dot-folders). Answers the chosen path, or nothing when cancelled.
std::optional<QString> runOpenPanel(QWidget *parent, const QString &message,
                                    const QStringList &nameFilters = {});

} // namespace vantorel
