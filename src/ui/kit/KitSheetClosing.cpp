#include "KitSheetClosing.h"

#include <QPointer>

namespace vantorel {

void kitCloseSheet(QDialog &sheet, const std::function<void()> &tellPresenter, int result)
{
    const QPointer<QDialog> guarded(&sheet);
    if (tellPresenter)
        tellPresenter();
    // A presenter may have ended it meanwhile (done emitted finished): once is enough.
    if (guarded && guarded->isVisible())
        guarded->done(result);
}

} // namespace vantorel
