#pragma once

#include <QRect>
#include <QSize>

class QDialog;

namespace vantorel {

// A sheet is its own window on this platform and could stand larger than the window it
// belongs to. Fitted, it takes at most the size of that window, down to its own minimum;
// where its minimum is larger, the window grows to hold it, as far as the window's own
// maximum and the screen allow. It is centred on the window whenever it shows, and fitted
// again when the window is resized under it.
void kitFitSheet(QDialog &sheet);

namespace KitSheetFit {

// The sheet's size: wanted, kept within its own maximum and the window's size, never below
// its minimum.
QSize sheetSize(const QSize &wanted, const QSize &minimum, const QSize &maximum,
                const QSize &window);
// The window's size holding a sheet of this minimum: grown where needed, within its maximum
// and the room the screen gives its contents.
QSize windowSize(const QSize &window, const QSize &windowMaximum, const QSize &sheetMinimum,
                 const QSize &room);
// The sheet's frame, centred on the window's and moved inside the screen.
QRect centred(const QSize &sheet, const QRect &window, const QRect &screen);

} // namespace KitSheetFit

} // namespace vantorel
