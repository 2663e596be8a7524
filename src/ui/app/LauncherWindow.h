#pragma once

#include <QMainWindow>

namespace vantorel {

// One launcher window: the product name as its title, 1280 × 820 by default.
class LauncherWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit LauncherWindow(QWidget *parent = nullptr);

    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 820;
};

} // namespace vantorel
