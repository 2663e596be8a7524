/*
 * Lays out the connection form page: a column of title, fields and host rows at the leading edge,
 * with a preview card behind it. The constructor makes the card first, then the column, and when
 * the pane scrolls it puts the column in a scroll area and the status and actions in a footer
 * below. Change signals of the host's values lead to updatePreview(), which hands the card a full
 * new set of values. Resizing leads to placePreview(), which fits the card into the space the
 * column leaves.
 */
#include "ConnectionFormPane.h"

#include "ConnectionFormFields.h"
#include "FormLabels.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/ThinScroller.h"
#include "ui/onboarding/ConnectionPreview.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

ConnectionFormPane::ConnectionFormPane(const QString &title, const QString &subtitle,
                                       ConnectionFormValues *values,
                                       const ConnectionFormParts &parts, bool scrolls,
                                       const HostViews &hostViews, QWidget *parent)
    : QWidget(parent), m_values(values), m_parts(parts)
{
    // Made first, so it stands behind the column.
    m_preview = new ConnectionPreview(
        {}, KitColors::primary(KitColors::isDark(QApplication::palette())), this);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *front = new QHBoxLayout;
    front->setContentsMargins(kLeadingInset, 0, 0, 0);
    front->setSpacing(0);
    rows->addLayout(front, 1);
    // A scrolling form keeps its status and actions under the scroll area, always in sight.
    HostViews inColumn = hostViews;
    // Only the copy is cleared, so buildColumn() skips both rows while hostViews still carries
    // them for buildFooter(); a widget can sit in one layout only.
    if (scrolls) {
        inColumn.status = nullptr;
        inColumn.actions = nullptr;
    }
    QWidget *column = buildColumn(title, subtitle, inColumn);
    if (scrolls) {
        m_scroll = new QScrollArea;
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        useThinScrollers(m_scroll);
        // The card behind must show through the scroll area.
        m_scroll->setAutoFillBackground(false);
        // The viewport is a widget of its own and fills its own background, so clearing the scroll
        // area alone is not enough.
        m_scroll->viewport()->setAutoFillBackground(false);
        auto *holder = new QWidget;
        auto *inner = new QHBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        // Aligned to the top, the column keeps its own height in a taller viewport instead of
        // spreading its rows.
        inner->addWidget(column, 1, Qt::AlignTop);
        inner->addStretch(0); // takes what the column leaves, so it stays at the leading edge
        m_scroll->setWidget(holder);
        holder->setAutoFillBackground(false); // setWidget turned it on
        front->addWidget(m_scroll, 1);
        // With neither row given there is no footer, and footer() stays null although the pane
        // scrolls.
        if (hostViews.status || hostViews.actions)
            rows->addWidget(buildFooter(hostViews));
    } else {
        front->addWidget(column, 1, Qt::AlignTop);
        front->addStretch(0);
    }

    // The braced list needs one common pointer type, so a signal added here must have the same
    // signature as the others.
    for (auto signal :
         {&ConnectionFormValues::nameChanged, &ConnectionFormValues::hostChanged,
          &ConnectionFormValues::portChanged, &ConnectionFormValues::databaseChanged,
          &ConnectionFormValues::themeIDChanged, &ConnectionFormValues::readOnlyChanged,
          &ConnectionFormValues::engineChanged, &ConnectionFormValues::filePathChanged})
        connect(values, signal, this, &ConnectionFormPane::updatePreview);
    // The signals report later changes only, so the card gets its first values here.
    updatePreview();
}

QWidget *ConnectionFormPane::buildColumn(const QString &title, const QString &subtitle,
                                         const HostViews &hostViews)
{
    m_column = new QWidget;
    // As wide as it may be, up to its limit, at the leading edge.
    m_column->setMaximumWidth(kColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 28, 0, 28);
    column->setSpacing(14);
    m_title = FormLabels::text(title, KitFonts::system(28, QFont::Light), false, true);
    m_subtitle = FormLabels::text(subtitle, KitFonts::system(KitFonts::kTitle3), true, true);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    if (hostViews.importBar)
        column->addWidget(hostViews.importBar);
    // Made without a parent: adding it to the column's layout makes m_column its owner.
    m_fields = new ConnectionFormFields(m_values, m_parts);
    column->addWidget(m_fields);
    if (hostViews.status)
        column->addWidget(hostViews.status);
    if (hostViews.actions) {
        // Comes on top of the layout's spacing of 14, so the actions stand 16 below the row above.
        column->addSpacing(2);
        column->addWidget(hostViews.actions);
    }
    return m_column;
}

QWidget *ConnectionFormPane::buildFooter(const HostViews &hostViews)
{
    m_footer = new QWidget;
    auto *row = new QHBoxLayout(m_footer);
    // The footer lies outside the inset front row, so it repeats the leading inset, and its holder
    // the column's width limit, to line up with the fields.
    row->setContentsMargins(kLeadingInset, 12, 0, 24);
    auto *holder = new QWidget(m_footer);
    holder->setMaximumWidth(kColumnWidth);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    if (hostViews.status)
        stack->addWidget(hostViews.status);
    if (hostViews.actions)
        stack->addWidget(hostViews.actions);
    row->addWidget(holder, 1);
    row->addStretch(0);
    return m_footer;
}

void ConnectionFormPane::updatePreview()
{
    const ConnectionFormValues *v = m_values;
    // A form that does not bind the engine shows as Postgres, and one that does not bind the file
    // path shows an empty path, whatever the values hold.
    m_preview->setValues({v->name(), v->host(), v->port(), v->database(), v->themeID(),
                          v->readOnly(),
                          m_parts.bindsEngine ? v->engine() : DatabaseEngine::postgres,
                          m_parts.bindsFilePath ? v->filePath() : QString()});
}

void ConnectionFormPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePreview();
}

void ConnectionFormPane::changeEvent(QEvent *event)
{
    // The card's ink is the primary colour of the current appearance.
    if (event->type() == QEvent::PaletteChange)
        m_preview->setInk(KitColors::primary(KitColors::isDark(this)));
    QWidget::changeEvent(event);
}

// At a width of 1000 the column ends at 52 + 470 = 522, so the card may use x 534 to 999. At 400
// the column takes all 348 after the inset, the area would start at 412, past the last pixel, and
// has no positive width left. An empty fitted frame hides the card.
void ConnectionFormPane::placePreview()
{
    // Whole, beside the form column and against the trailing edge: a card cut by the edge
    // read as a layout fault.
    const int columnRight = kLeadingInset + std::min(kColumnWidth, width() - kLeadingInset);
    const QRect area(QPoint(columnRight + kPreviewGap, 0), QPoint(width() - 1, height() - 1));
    const QRect frame = KitPainting::fittedFrame(area, ConnectionPreview::kNaturalSize);
    m_preview->setVisible(!frame.isEmpty());
    m_preview->setGeometry(frame);
    // Put at the bottom again on each placement, so it stays under the column and the footer,
    // which were added after it.
    m_preview->lower();
}

} // namespace vantorel
