/*
 * Builds the common pieces of a sheet: its column, header, footer, search field, cards and a list
 * that can give way to an empty state. kitSheetColumn prepares the dialog and returns the layout
 * the other parts go into. For a list, clearListLayout and appendListRows refill the layout
 * KitSheetList offers, and showRows or showSearched must follow, since refilling does not choose
 * the page. Labels and buttons in the secondary colour take it from the parent's scheme once, when
 * they are made.
 */
#include "KitSheetParts.h"

#include "KitColors.h"
#include "KitDivider.h"
#include "KitFonts.h"
#include "KitSheetFit.h"
#include "KitSymbolView.h"

#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantorel {

void KitCardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(
        shape, KitColors::withOpacity(KitColors::secondary(KitColors::isDark(this)), m_opacity));
}

QLabel *kitSecondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    label->setPalette(palette);
    return label;
}

QPushButton *kitSecondaryButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    // In a dialog a push button is auto-default, so once focused it would be the one Enter
    // presses; this leaves Enter to the default button.
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, KitColors::secondary(KitColors::isDark(parent)));
    button->setPalette(palette);
    return button;
}

// The row has no owner until the caller adds it to a layout.
QHBoxLayout *kitSheetHeader(const QString &title, QLabel *caption, QWidget *parent)
{
    auto *header = new QHBoxLayout;
    auto *label = new QLabel(title, parent);
    label->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    header->addWidget(label);
    header->addStretch(1);
    header->addWidget(caption);
    return header;
}

QLabel *kitSheetCount(QWidget *parent)
{
    return kitSecondaryLabel(QString(), KitFonts::system(KitFonts::kCaption), parent);
}

QVBoxLayout *kitSheetColumn(QDialog &sheet, const QString &title, QSize size, int spacing)
{
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    kitFitSheet(sheet);
    // Sets minimum and maximum alike. The fitter reads them at the first show and may lower both:
    // 600x500 in a window that stays at 500x400 becomes 500x400, if the content can be that small.
    // The dialog must have no layout yet, as the column is installed on it next.
    sheet.setFixedSize(size);
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return column;
}

// The button comes back unconnected; what it does is up to the caller.
QPushButton *kitDoneFooter(QVBoxLayout *column, QWidget *sheet)
{
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), sheet);
    done->setDefault(true);
    footer->addWidget(done);
    column->addLayout(footer);
    return done;
}

QLineEdit *kitSearchField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    return field;
}

// takeAt hands over the item and returns null once the layout is empty, which ends the loop.
// Deleting an item does not delete its widget, so the widget is dealt with separately.
void clearListLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The old row lives on until the event loop deletes it. Hidden, it leaves the screen
            // at once; without its name, a search by object name finds the new row instead.
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
}

// Two rows add four items: row, divider, row, divider. clearListLayout later takes them out
// without telling them apart.
void appendListRows(QVBoxLayout *layout, const QList<QWidget *> &rows)
{
    QWidget *host = layout->parentWidget();
    for (QWidget *row : rows) {
        for (QWidget *part : {row, static_cast<QWidget *>(new KitDivider(host))}) {
            layout->addWidget(part);
            part->show();
        }
    }
}

KitCardFrame *kitScrollingCard(QWidget *content, int maxHeight, QWidget *parent)
{
    auto *card = new KitCardFrame(0.06, parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there from the start keeps the rows' width the same when the list outgrows the
    // card.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(maxHeight);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return card;
}

KitEmptyState::KitEmptyState(const QString &symbol, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *icon = new KitSymbolView(symbol, 40, this);
    icon->setObjectName(QStringLiteral("KitEmptyStateSymbol"));
    icon->setTone(KitSymbolView::Tone::Secondary);
    m_title = new QLabel(this);
    // Plain text shows angle brackets in a title as typed instead of reading them as formatting.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_text = kitSecondaryLabel(QString(), KitFonts::system(KitFonts::kBody), this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

void KitEmptyState::setTexts(const QString &title, const QString &text)
{
    m_title->setText(title);
    m_text->setText(text);
}

// m_rows has no parent until kitScrollingCard hands it to the scroll area. The rows page is added
// first and so is the one shown until showRows or showSearched picks a page.
KitSheetList::KitSheetList(const QString &emptySymbol, int maxHeight, QWidget *parent, Fit fit)
    : QStackedWidget(parent), m_rows(new QWidget), m_rowsLayout(new QVBoxLayout(m_rows))
{
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    if (fit == Fit::fill) {
        m_rowsPage = kitScrollingCard(m_rows, maxHeight, this);
    } else {
        m_rowsPage = new QWidget(this);
        auto *page = new QVBoxLayout(m_rowsPage);
        page->setContentsMargins(0, 0, 0, 0);
        // As tall as the room allows up to its limit, whatever the number of rows.
        KitCardFrame *card = kitScrollingCard(m_rows, maxHeight, m_rowsPage);
        // kitScrollingCard limits the height of the scroll area only; the card around it needs the
        // limit too, or its tint could stretch further.
        card->setMaximumHeight(maxHeight);
        page->addWidget(card, 1);
        page->addStretch(0);
    }
    addWidget(m_rowsPage);
    m_empty = new KitEmptyState(emptySymbol, this);
    addWidget(m_empty);
}

void KitSheetList::showRows(bool anyRow)
{
    setCurrentWidget(anyRow ? m_rowsPage : static_cast<QWidget *>(m_empty));
}

// 0 of 0 shows the caller's texts, 0 of 12 says that nothing matched, and 3 of 12 shows the rows
// and leaves the texts alone.
void KitSheetList::showSearched(qsizetype shown, qsizetype total, const QString &noneTitle,
                                const QString &noneText)
{
    if (shown == 0 && total == 0)
        m_empty->setTexts(noneTitle, noneText);
    else if (shown == 0)
        m_empty->setTexts(QStringLiteral("No matches"), QStringLiteral("Try a different search."));
    showRows(shown > 0);
}

} // namespace vantorel
