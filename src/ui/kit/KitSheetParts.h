#pragma once

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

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

} // namespace vantorel
