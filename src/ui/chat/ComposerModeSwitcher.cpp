/*
 * Builds a capsule of checkable segments, one for each composer mode, and the keyboard shortcuts
 * that switch the same modes. A click or a key asks ComposerActions to switch, and the workspace
 * state remains the one source of the current mode. refresh() copies that mode into the segments'
 * checked flags, both after a click and whenever the state reports a change, so a switch by
 * shortcut shows here too. Segments are made in the order of allComposerModes() and are found
 * again by that order.
 */
#include "ComposerModeSwitcher.h"

#include "core/app/ShortcutCatalogue.h"
#include "core/chat/ComposerActions.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>

namespace vantorel {

namespace {

// metricsFor() fills this by position, so a field added, removed or moved here needs the same
// change in both of its lists.
struct SegmentMetrics
{
    int paddingX;
    int paddingY;
    double titleSize;
    double hintSize;
    // Between the title and its key cap.
    int gap;
    // Around the key cap's text, and its corners.
    int capPaddingX;
    double capPaddingY;
    double capRadius;
    // The capsule's inset around the segments, and between them.
    int rowPadding;
    int rowSpacing;
};

SegmentMetrics metricsFor(ComposerModeSwitcher::Style style)
{
    // In field order, the header's 8 and 3 are the segment's padding, 10 and 8 the font sizes, 4
    // the gap, then 3, 1 and 3 the key cap's padding and corner, and 2 and 2 the row's inset and
    // spacing.
    if (style == ComposerModeSwitcher::Style::header)
        return {8, 3, 10, 8, 4, 3, 1, 3, 2, 2};
    return {11, 5, 12, 10, 6, 5, 1.5, 4, 3, 3};
}

// One segment: the title and its key cap, a capsule behind it while selected.
class ModeSegment : public QAbstractButton
{
public:
    ModeSegment(const QString &title, const QString &hint, SegmentMetrics metrics, QWidget *parent)
        : QAbstractButton(parent), m_hint(hint), m_metrics(metrics)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(title);
    }

    // Measures with the same fonts and metrics that paintEvent() draws with, so a change to the
    // one layout has to be made in the other.
    QSize sizeHint() const override
    {
        const QFontMetrics title(titleFont());
        const QFontMetrics hint(hintFont());
        const int hintWidth = hint.horizontalAdvance(m_hint) + 2 * m_metrics.capPaddingX;
        const int width = m_metrics.paddingX * 2 + title.horizontalAdvance(text()) + m_metrics.gap
            + hintWidth;
        // The cap's padding is doubled before it is cut to a whole number, so the toolbar's 1.5
        // adds 3 pixels; cutting first would add only 2.
        const int height = m_metrics.paddingY * 2
            + std::max(title.height(), hint.height() + int(2 * m_metrics.capPaddingY));
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        const QColor primary = KitColors::primary(dark);
        const QRectF bounds = QRectF(rect());
        const double radius = bounds.height() / 2;
        // An unselected segment draws no capsule of its own and lets the switcher's background
        // show through.
        if (isChecked())
            KitPainting::roundedRect(painter, bounds, radius, KitColors::withOpacity(primary, 0.1),
                                     KitColors::withOpacity(primary, 0.06), 1);
        const QColor ink = isChecked() ? primary : KitColors::secondary(dark);
        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics hintMetrics(hintFont());
        double x = m_metrics.paddingX;
        painter.setFont(titleFont());
        painter.setPen(ink);
        const int titleWidth = titleMetrics.horizontalAdvance(text());
        painter.drawText(QRectF(x, 0, titleWidth, bounds.height()), Qt::AlignCenter, text());
        x += titleWidth + m_metrics.gap;
        const double hintWidth = hintMetrics.horizontalAdvance(m_hint) + 2 * m_metrics.capPaddingX;
        const double hintHeight = hintMetrics.height() + 2 * m_metrics.capPaddingY;
        // The cap is centred on the segment's height, as the title is, so the two line up
        // whichever of them is taller.
        const QRectF cap(x, (bounds.height() - hintHeight) / 2, hintWidth, hintHeight);
        KitPainting::roundedRect(painter, cap, m_metrics.capRadius,
                                 KitColors::withOpacity(primary, isChecked() ? 0.08 : 0.05));
        painter.setFont(hintFont());
        painter.setPen(KitColors::secondary(dark));
        painter.drawText(cap, Qt::AlignCenter, m_hint);
    }

private:
    QFont titleFont() const { return KitFonts::system(m_metrics.titleSize, QFont::DemiBold); }
    QFont hintFont() const { return KitFonts::system(m_metrics.hintSize, QFont::DemiBold); }

    QString m_hint;
    SegmentMetrics m_metrics;
};

} // namespace

Shortcut composerModeShortcut(ComposerMode mode)
{
    return mode == ComposerMode::ask ? composerAskModeShortcut() : composerSQLModeShortcut();
}

// Keeps a reference to actions, which therefore has to outlive the switcher.
ComposerModeSwitcher::ComposerModeSwitcher(ComposerActions &actions, Style style, QWidget *parent)
    : QWidget(parent), m_actions(actions), m_style(style)
{
    setObjectName(QStringLiteral("composerModeSwitcher"));
    auto *row = new QHBoxLayout(this);
    const SegmentMetrics metrics = metricsFor(style);
    row->setContentsMargins(metrics.rowPadding, metrics.rowPadding, metrics.rowPadding,
                            metrics.rowPadding);
    row->setSpacing(metrics.rowSpacing);
    for (const ComposerMode mode : allComposerModes()) {
        const QString title
            = mode == ComposerMode::ask ? QStringLiteral("Ask") : QStringLiteral("SQL");
        auto *segment = new ModeSegment(title, shortcutDisplayText(composerModeShortcut(mode)),
                                        metrics, this);
        segment->setObjectName(QStringLiteral("composerMode_") + rawValue(mode));
        connect(segment, &QAbstractButton::clicked, this, [this, mode] {
            m_actions.switchComposerMode(mode);
            // The click has already toggled this checkable segment, so clicking the selected one
            // has just unchecked it. The mode is then the same as before, and waiting for a change
            // signal could leave no segment checked; setting the flags from the state puts that
            // right.
            refresh();
        });
        row->addWidget(segment);
        m_segments.append(segment);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&actions.state(), &WorkspaceState::composerModeChanged, this,
            &ComposerModeSwitcher::refresh);
    refresh();
}

QAbstractButton *ComposerModeSwitcher::segment(ComposerMode mode) const
{
    // A mode that is not in the list has index -1, for which QList::value() returns null, so
    // callers passing such a mode must check the result.
    return m_segments.value(int(allComposerModes().indexOf(mode)));
}

void ComposerModeSwitcher::refresh()
{
    const ComposerMode current = m_actions.state().composerMode();
    for (const ComposerMode mode : allComposerModes())
        segment(mode)->setChecked(mode == current);
}

void ComposerModeSwitcher::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = KitColors::primary(KitColors::isDark(this));
    const QRectF bounds = QRectF(rect());
    KitPainting::roundedRect(painter, bounds, bounds.height() / 2,
                             KitColors::withOpacity(primary, 0.05),
                             KitColors::withOpacity(primary, 0.07), 1);
}

// The shortcuts are children of scope and are deleted with it. Their handlers hold actions by
// reference, so it must live at least as long as scope.
QList<QShortcut *> installComposerModeShortcuts(QWidget *scope, ComposerActions &actions)
{
    QList<QShortcut *> shortcuts;
    for (const ComposerMode mode : allComposerModes()) {
        auto *shortcut
            = new QShortcut(QKeySequence(keyCombination(composerModeShortcut(mode))), scope);
        // The keys work while scope or a widget inside it has the focus, and leave the rest of the
        // window alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, scope,
                         [&actions, mode] { actions.switchComposerMode(mode); });
        shortcuts.append(shortcut);
    }
    return shortcuts;
}

} // namespace vantorel
