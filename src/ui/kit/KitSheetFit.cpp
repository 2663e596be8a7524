/*
 * Keeps a dialog within the size of its parent's window and centred on it. kitFitSheet attaches a
 * SheetFitter as the dialog's child; its event filter watches the dialog and that window and calls
 * fit, which works out sizes and position with the functions of KitSheetFit. The dialog's own
 * limits are read at the first fit, because fit then overwrites them. A dialog without a parent is
 * left as it is.
 */
#include "KitSheetFit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>
#include <optional>

namespace vantorel {

// The minimum is applied last and so wins. Wanted 600x500 with maximum 800x800, window 500x400 and
// minimum 450x420 gives 500x420.
QSize KitSheetFit::sheetSize(const QSize &wanted, const QSize &minimum, const QSize &maximum,
                             const QSize &window)
{
    return wanted.boundedTo(maximum).boundedTo(window).expandedTo(minimum);
}

QSize KitSheetFit::windowSize(const QSize &window, const QSize &windowMaximum,
                              const QSize &sheetMinimum, const QSize &room)
{
    const QSize grown = window.expandedTo(sheetMinimum);
    if (grown == window)
        return window;
    // Never smaller than it was: growing only ever adds.
    return grown.boundedTo(windowMaximum).boundedTo(room).expandedTo(window);
}

QRect KitSheetFit::centred(const QSize &sheet, const QRect &window, const QRect &screen)
{
    QRect placed(QPoint(), sheet);
    placed.moveCenter(window.center());
    if (screen.isEmpty())
        return placed;
    // QRect::right() is left + width - 1, hence the + 1: on a screen 1000 wide from 0, a sheet 400
    // wide starts at 600 at most. For a sheet wider than the screen, std::max keeps the upper
    // bound from falling below the lower, which std::clamp requires, and the sheet starts at the
    // screen's left edge.
    placed.moveLeft(std::clamp(placed.left(), screen.left(),
                               std::max(screen.left(), screen.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), screen.top(),
                              std::max(screen.top(), screen.bottom() + 1 - placed.height())));
    return placed;
}

namespace {

class SheetFitter : public QObject
{
public:
    explicit SheetFitter(QDialog &sheet) : QObject(&sheet), m_sheet(&sheet)
    {
        setObjectName(QStringLiteral("KitSheetFitter"));
        sheet.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // fit resizes the sheet and perhaps the window, and those events can arrive here before it
        // returns; without this they would start it again.
        if (m_fitting)
            return false;
        if (watched == m_sheet && event->type() == QEvent::Show) {
            follow();
            fit(true);
        } else if (watched == m_sheet && event->type() == QEvent::Resize && m_sheet->isVisible()
                   && m_ownMinimum && m_sheet->size() != m_fitted) {
            // Its content or the user gave it another size: kept, within the window, and
            // centred on it again.
            m_wanted = m_sheet->size();
            fit(true);
        } else if (watched == m_window && event->type() == QEvent::Resize && m_sheet->isVisible()) {
            // The window is not grown here, or a user making it smaller would be working against
            // the sheet.
            fit(false);
        }
        return false;
    }

private:
    QWidget *window() const
    {
        QWidget *parent = m_sheet->parentWidget();
        return parent ? parent->window() : nullptr;
    }

    void follow()
    {
        QWidget *now = window();
        if (now == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = now;
        if (m_window)
            m_window->installEventFilter(this);
    }

    // The least the sheet's content can be shown in; a layout of fixed size cannot shrink.
    QSize contentMinimum() const
    {
        QLayout *layout = m_sheet->layout();
        if (!layout)
            return m_ownMinimum.value_or(m_sheet->minimumSize());
        // Brings the layout up to date, so the size read below is not from before the latest
        // change of content.
        layout->activate();
        if (layout->sizeConstraint() == QLayout::SetFixedSize)
            return m_sheet->size();
        return layout->totalMinimumSize();
    }

    void fit(bool mayGrowWindow)
    {
        QWidget *window = m_window;
        if (!window)
            return;
        m_fitting = true;
        const auto done = qScopeGuard([this] { m_fitting = false; });
        // What the sheet asked for, before it was ever fitted.
        if (!m_ownMinimum) {
            m_ownMinimum = m_sheet->minimumSize();
            m_ownMaximum = m_sheet->maximumSize();
            m_wanted = m_sheet->size();
        }
        const QSize content = contentMinimum();
        const QScreen *screen = window->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        if (mayGrowWindow && !available.isEmpty()) {
            const QSize frame = window->frameGeometry().size() - window->size();
            const QSize room = available.size() - frame;
            const QSize grown = KitSheetFit::windowSize(window->size(), window->maximumSize(),
                                                        m_ownMinimum->expandedTo(content), room);
            if (grown != window->size())
                window->resize(grown);
        }
        // Read after the resize, as the window may have grown less than the sheet needs, or not at
        // all.
        const QSize limit = window->size();
        // The sheet's own minimum gives way to the window, the content's does not: own 700x500 and
        // content 300x200 in a 600x450 window give 600x450.
        const QSize minimum = m_ownMinimum->boundedTo(limit).expandedTo(content);
        const QSize maximum = m_ownMaximum.boundedTo(limit).expandedTo(minimum);
        if (m_sheet->minimumSize() != minimum)
            m_sheet->setMinimumSize(minimum);
        if (m_sheet->maximumSize() != maximum)
            m_sheet->setMaximumSize(maximum);
        const QSize size = KitSheetFit::sheetSize(m_wanted, minimum, maximum, limit);
        // Recorded before the geometry is set, so that a resize event delivered late is known as
        // this one and not taken for the user's choice.
        m_fitted = size;
        m_sheet->setGeometry(KitSheetFit::centred(size, window->geometry(), available));
    }

    QDialog *m_sheet;
    QPointer<QWidget> m_window;
    std::optional<QSize> m_ownMinimum;
    QSize m_ownMaximum;
    QSize m_wanted;
    // The size it was last given here; any other is the content's or the user's.
    QSize m_fitted;
    bool m_fitting = false;
};

} // namespace

void kitFitSheet(QDialog &sheet)
{
    // The child's name marks a dialog that has its fitter, so calling this twice adds no second
    // one.
    if (sheet.findChild<QObject *>(QStringLiteral("KitSheetFitter"), Qt::FindDirectChildrenOnly))
        return;
    new SheetFitter(sheet);
}

} // namespace vantorel
