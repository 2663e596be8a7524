#pragma once

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

class QDialog;
class QLineEdit;
class QVBoxLayout;

namespace vantorel {

// The tinted, rounded backing of a sheet's scrolling list or preview.
class KitCardFrame : public QWidget
{
public:
    explicit KitCardFrame(double opacity, QWidget *parent = nullptr)
        : QWidget(parent), m_opacity(opacity)
    { }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};

// A label in the secondary colour.
QLabel *kitSecondaryLabel(const QString &text, const QFont &font, QWidget *parent);

// A flat button of a sheet's button row in the secondary colour ("Cancel", "Back").
QPushButton *kitSecondaryButton(const QString &title, QWidget *parent);

// A sheet's title in bold with a caption on the right (a count), as one row.
QHBoxLayout *kitSheetHeader(const QString &title, QLabel *caption, QWidget *parent);

// The caption of a sheet's header that counts its items, in the secondary colour.
QLabel *kitSheetCount(QWidget *parent);

// A sheet of a fixed size, window-modal and titled: the column its parts go in, 20 points in
// from every edge.
QVBoxLayout *kitSheetColumn(QDialog &sheet, const QString &title, QSize size, int spacing);

// The last row of a sheet's column: its default "Done" button on the right.
QPushButton *kitDoneFooter(QVBoxLayout *column, QWidget *sheet);

// The search field above a sheet's list, showing placeholder while empty.
QLineEdit *kitSearchField(const QString &placeholder, QWidget *parent);

// Takes every row out of a list's layout. The rows go later, not now: the click that asked
// for the rebuild may come from one of them.
void clearListLayout(QVBoxLayout *layout);

// Adds the rows and a divider after each, shown (the list may be on screen already).
void appendListRows(QVBoxLayout *layout, const QList<QWidget *> &rows);

// A tinted card holding a vertically scrolling content widget, at most maxHeight high.
KitCardFrame *kitScrollingCard(QWidget *content, int maxHeight, QWidget *parent);

// The centred placeholder of an empty list: a symbol, a bold title and a line of text.
class KitEmptyState : public QWidget
{
public:
    KitEmptyState(const QString &symbol, QWidget *parent);
    void setTexts(const QString &title, const QString &text);
    QString title() const { return m_title->text(); }
    QString text() const { return m_text->text(); }

private:
    QLabel *m_title;
    QLabel *m_text;
};

// A sheet's list: its rows in a tinted scrolling card at most maxHeight high, or in their place
// an empty state. The card fills the list, or with Fit::toRows keeps to its height limit.
class KitSheetList : public QStackedWidget
{
    Q_OBJECT
public:
    enum class Fit { fill, toRows };

    KitSheetList(const QString &emptySymbol, int maxHeight, QWidget *parent, Fit fit = Fit::fill);

    // The rows' parent, and the layout they stack in.
    QWidget *rows() const { return m_rows; }
    QVBoxLayout *rowsLayout() const { return m_rowsLayout; }
    KitEmptyState *emptyState() const { return m_empty; }
    bool showsEmptyState() const { return currentWidget() == m_empty; }

    // The rows, or the empty state when there are none.
    void showRows(bool anyRow);
    // The rows a search left, or when it left none the empty state: noneTitle and noneText
    // when the list has no rows at all, else that nothing matched.
    void showSearched(qsizetype shown, qsizetype total, const QString &noneTitle,
                      const QString &noneText);

private:
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_rowsPage;
    KitEmptyState *m_empty;
};

} // namespace vantorel
