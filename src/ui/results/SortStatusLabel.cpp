/*
 * Shows the current sort of a grid as a row of three labels (arrow, column name, NULL placement)
 * with a clear button behind them. setSort stores the key, shows or hides the four parts together
 * and fills the labels; text reads the same labels back. A click on the button runs the host's
 * onClear and leaves the stored sort alone, so the host must call setSort itself to empty the
 * label. Colours come from restyle, run at construction and again on each palette change.
 */
#include "SortStatusLabel.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vantorel {

SortStatusLabel::SortStatusLabel(QWidget *parent)
    : QWidget(parent),
      m_arrow(new QLabel(this)),
      m_column(new QLabel(this)),
      m_nulls(new QLabel(this)),
      m_clear(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QLabel *label : {m_arrow, m_column, m_nulls}) {
        label->setFont(KitFonts::system(KitFonts::kCaption));
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    // Overrides the caption font set in the loop, so the column name stands out by weight alone.
    m_column->setFont(KitFonts::system(KitFonts::kCaption, QFont::Medium));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear sort"));
    m_clear->setAccessibleName(QStringLiteral("Clear sort"));
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    // The parts stay together at the leading edge, whatever width the host gives the label.
    row->addStretch(1);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Runs a copy, so the callable stays alive even if the handler assigns a new onClear or
        // destroys this label. onClear must hold a callable, as calling an empty std::function
        // throws.
        const auto clear = onClear;
        clear();
    });
    restyle();
    // Starts without a sort, which hides all four parts.
    setSort(std::nullopt);
}

void SortStatusLabel::setSort(const std::optional<SortKey> &sort)
{
    m_sort = sort;
    for (QWidget *part : {static_cast<QWidget *>(m_arrow), static_cast<QWidget *>(m_column),
                          static_cast<QWidget *>(m_nulls), static_cast<QWidget *>(m_clear)})
        part->setVisible(sort.has_value());
    // The labels keep their previous texts here, which is why text() tests m_sort rather than the
    // labels.
    if (!sort)
        return;
    m_arrow->setText(sort->direction == SortDirection::asc ? QStringLiteral("↑")
                                                           : QStringLiteral("↓"));
    KitText::setPlainText(m_column, sort->columnName);
    m_nulls->setText(QStringLiteral("· nulls ")
                     + (sort->nullsFirst ? QStringLiteral("first") : QStringLiteral("last")));
}

QString SortStatusLabel::text() const
{
    if (!m_sort)
        return {};
    return QStringList {m_arrow->text(), m_column->text(), m_nulls->text()}.join(QLatin1Char(' '));
}

void SortStatusLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle sets palettes on the child labels and not on this widget, so it does not trigger
    // this event again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void SortStatusLabel::restyle()
{
    const bool dark = KitColors::isDark(this);
    // Colours by palette rather than style sheets: a style sheet makes each label polish
    // through the style sheet style, which every grid of a long chat pays for when it is made.
    const auto tint = [](QLabel *label, const QColor &color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    tint(m_arrow, KitColors::secondary(dark));
    tint(m_column, KitColors::secondary(dark));
    tint(m_nulls, KitColors::tertiary(dark));
    // The tint is drawn into the icon, so a palette change needs a new icon and not just a new
    // palette.
    m_clear->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("xmark.circle.fill"), 12,
                                              KitColors::secondary(dark), devicePixelRatioF())));
}

} // namespace vantorel
