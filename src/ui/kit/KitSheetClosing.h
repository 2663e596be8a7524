#pragma once

#include <QDialog>
#include <functional>

namespace vantorel {

// A sheet's own way out: its presenter hears first, then the sheet ends itself with
// QDialog::done, so `finished` is emitted once whether or not the presenter closed it already.
// A presenter that clears its state and calls close() meets a sheet already on its way out.
void kitCloseSheet(QDialog &sheet, const std::function<void()> &tellPresenter,
                   int result = QDialog::Rejected);

} // namespace vantorel
