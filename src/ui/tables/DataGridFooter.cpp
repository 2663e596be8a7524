/*
 * Turns signals from the page state into label text and button states, and turns clicks into calls
 * of the actions given to the constructor. The bar's widgets are built before the signals are
 * connected, because refresh writes to them. The popover is made by openJump when asked for and
 * held through guarded pointers, so refresh can update its hint while it exists and skip it
 * afterwards. A jump works out its target, closes the popover and then calls the action, so a
 * reload does not start under an open popover.
 */
#include "DataGridFooter.h"

#include "BarStyle.h"
#include "core/tables/PagingFooterText.h"
#include "core/tables/TableDataPageState.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPopup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kIconPixels = 11;
constexpr int kPopoverWidth = 220;

} // namespace

DataGridFooter::DataGridFooter(TableDataPageState *pageState, Actions actions, QWidget *parent)
    : QWidget(parent), m_pageState(pageState), m_actions(std::move(actions))
{
    setFont(KitFonts::monospaced(KitFonts::kCaption));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(14);

    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    row->addWidget(m_summary, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto *navigation = new QHBoxLayout;
    navigation->setSpacing(6);
    m_first = navigationButton(QStringLiteral("backward.end.fill"), QStringLiteral("First page"),
                               &Actions::onFirst);
    m_previous = navigationButton(QStringLiteral("chevron.left"), QStringLiteral("Previous page"),
                                  &Actions::onPrev);
    // Passing a null member pointer makes navigationButton connect nothing, so the click is free
    // to open the popover. This button has text and no symbol, which is why refreshIcons leaves it
    // out.
    m_page = navigationButton(QString(), QString(), nullptr);
    m_page->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_page, &QToolButton::clicked, this, &DataGridFooter::openJump);
    m_next = navigationButton(QStringLiteral("chevron.right"), QStringLiteral("Next page"),
                              &Actions::onNext);
    m_last = navigationButton(QStringLiteral("forward.end.fill"), QStringLiteral("Last page"),
                              &Actions::onLast);
    for (QToolButton *button : {m_first, m_previous, m_page, m_next, m_last})
        navigation->addWidget(button, 0, Qt::AlignVCenter);
    row->addLayout(navigation);

    // The braced list compiles only while these signals share one pointer type; a signal with
    // other parameters needs its own connect. One slot is enough, since refresh reads the whole
    // state again whichever signal came.
    for (auto signal :
         {&TableDataPageState::rowsChanged, &TableDataPageState::pageIndexChanged,
          &TableDataPageState::pageSizeChanged, &TableDataPageState::estimatedTotalChanged,
          &TableDataPageState::exactTotalChanged, &TableDataPageState::filterChanged})
        connect(m_pageState, signal, this, &DataGridFooter::refresh);
    refreshIcons();
    refresh();
}

DataGridFooter::~DataGridFooter()
{
    // The popover's onHide captures this, so it is taken off first; a popover hiding later would
    // write to a footer that is already gone.
    if (m_popup)
        m_popup->onHide = nullptr;
}

QString DataGridFooter::summaryText() const
{
    return m_summary->text();
}

// The action is a pointer to a member of Actions, looked up in m_actions at the time of the click.
// An action left empty makes the click do nothing.
QToolButton *DataGridFooter::navigationButton(const QString &symbol, const QString &help,
                                              std::function<void()> Actions::*action)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(help);
    // The name stays on the button so that refreshIcons can draw the symbol again in other
    // colours.
    button->setProperty("symbol", symbol);
    button->setIconSize(QSize(kIconPixels, kIconPixels));
    if (action) {
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (m_actions.*action)
                (m_actions.*action)();
        });
    }
    return button;
}

void DataGridFooter::refresh()
{
    m_summary->setText(PagingFooterText::summary(*m_pageState, locale()));
    m_page->setText(PagingFooterText::pageLabel(*m_pageState));
    // The index counts from zero: at 0 the two backward buttons are off, at 1 they are on.
    const bool onFirstPage = m_pageState->pageIndex() < 1;
    m_first->setEnabled(!onFirstPage);
    m_previous->setEnabled(!onFirstPage);
    const bool hasNext = m_pageState->hasNextPage();
    m_next->setEnabled(hasNext);
    m_last->setEnabled(hasNext);
    if (m_hint)
        m_hint->setText(PagingFooterText::pageRangeHint(*m_pageState));
}

void DataGridFooter::refreshIcons()
{
    const bool dark = KitColors::isDark(this);
    BarStyle::setTextColor(m_summary, KitColors::secondary(dark));
    for (QToolButton *button : {m_first, m_previous, m_next, m_last}) {
        button->setIcon(BarStyle::symbol(button->property("symbol").toString(), kIconPixels,
                                         KitColors::primary(dark)));
    }
}

void DataGridFooter::openJump()
{
    closeJump();
    // The field counts from one, so page index 4 is offered as "5".
    m_goToText = QString::number(m_pageState->pageIndex() + 1);

    auto *popup = new KitPopup(m_page);
    popup->setFixedWidth(kPopoverWidth);
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *title = new QLabel(QStringLiteral("Go to page"), popup);
    title->setFont(KitFonts::system(KitFonts::kCaption, QFont::Bold));
    column->addWidget(title);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    m_field = new QLineEdit(m_goToText, popup);
    m_field->setPlaceholderText(QStringLiteral("Page"));
    m_field->setAccessibleName(QStringLiteral("Page"));
    // The text is mirrored into m_goToText, where jump reads it. This is connected after the field
    // has its first text, so m_goToText had to be filled before.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_goToText = text; });
    connect(m_field, &QLineEdit::returnPressed, this, &DataGridFooter::jump);
    fieldRow->addWidget(m_field, 1);
    m_go = new QPushButton(QStringLiteral("Go"), popup);
    m_go->setDefault(true);
    connect(m_go, &QPushButton::clicked, this, &DataGridFooter::jump);
    fieldRow->addWidget(m_go);
    column->addLayout(fieldRow);

    m_hint = new QLabel(PagingFooterText::pageRangeHint(*m_pageState), popup);
    m_hint->setFont(KitFonts::system(KitFonts::kCaption - 1));
    BarStyle::setTextColor(m_hint, KitColors::secondary(KitColors::isDark(this)));
    column->addWidget(m_hint);

    m_popup = popup;
    // Clearing the pointer on hide makes isShowingGoToPage false at once, without waiting for the
    // popover to be deleted.
    popup->onHide = [this] {
        m_popup = nullptr;
    };
    popup->showBelowOwner();
    // With the whole text selected, the first key typed replaces the offered number.
    m_field->selectAll();
    m_field->setFocus();
}

void DataGridFooter::jump()
{
    const std::optional<qint64> target
        = PagingFooterText::jumpTarget(m_goToText, m_pageState->pageCount());
    // The popover closes even when the text gives no target; the action is then not called and the
    // page stays.
    closeJump();
    if (target && m_actions.onGoToPage)
        m_actions.onGoToPage(*target);
}

void DataGridFooter::closeJump()
{
    if (!m_popup)
        return;
    // The pointer is copied because m_popup is cleared before the close. Without onHide the
    // closing popover cannot reset m_popup later, when openJump may have stored a new one there.
    KitPopup *popup = m_popup;
    popup->onHide = nullptr;
    m_popup = nullptr;
    popup->close();
}

void DataGridFooter::paintEvent(QPaintEvent *)
{
    BarStyle::paint(this, true);
}

void DataGridFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in a fixed colour and do not follow the palette by themselves. The
    // summary is worded with the widget's locale, so a new locale needs new text but no new icons.
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    else if (event->type() == QEvent::LocaleChange)
        refresh();
}

} // namespace vantorel
