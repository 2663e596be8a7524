#include "LauncherWindow.h"

#include <QLabel>

namespace vantorel {

LauncherWindow::LauncherWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantorel"));
    resize(kDefaultWidth, kDefaultHeight);
    auto *placeholder = new QLabel(QStringLiteral("Vantorel"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace vantorel
