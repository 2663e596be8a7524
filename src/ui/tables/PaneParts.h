#pragma once

#include "ui/kit/StyledButton.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QToolButton;

namespace vantorel {

// Pieces the row panes (inspector, insert) share: colours, badges, footer buttons
// and the footer's status line.
namespace PaneParts {

QColor systemRed(bool dark);
// The text colour of a label in every state.
void setTextColor(QWidget *widget, const QColor &color);
QLabel *symbolLabel(const QString &symbol, int pixels, const QColor &color, QWidget *parent);
QToolButton *smallButton(const QString &text, QWidget *parent);
// A footer button's title, or its progress indicator while its work runs.
StyledButton::Item buttonItem(const QString &title, bool busy);

} // namespace PaneParts

// A text on a rounded capsule of its colour: header badges and key badges.
class CapsuleLabel : public QLabel
{
public:
    CapsuleLabel(const QString &text, QColor fill, QWidget *parent);
    void setFill(QColor fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// A footer's one status line: a green confirmation on one line, or a red error on at most two
// lines with the whole message as its tooltip; hidden when there is neither.
class PaneStatusLine : public QWidget
{
public:
    explicit PaneStatusLine(QWidget *parent);

    void showToast(const QString &text);
    void showError(const QString &message);
    void clear();
    QLabel *label() const { return m_text; }

private:
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace vantorel
