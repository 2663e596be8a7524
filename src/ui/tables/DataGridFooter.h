#pragma once

#include "ui/kit/KitPopup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QToolButton;

namespace vantorel {

class TableDataPageState;

// The bar under a table tab's grid: which rows are shown of how many, and the page buttons with
// a "Go to page" popover. It follows the page state and loads nothing; every button calls one
// of the tab's actions.
class DataGridFooter : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onPrev;
        std::function<void()> onNext;
        std::function<void()> onFirst;
        std::function<void()> onLast;
        // The zero-based page to show.
        std::function<void(qint64)> onGoToPage;
    };

    DataGridFooter(TableDataPageState *pageState, Actions actions, QWidget *parent = nullptr);
    ~DataGridFooter() override;

    QString summaryText() const;
    QToolButton *firstButton() const { return m_first; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *pageButton() const { return m_page; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *lastButton() const { return m_last; }

    bool isShowingGoToPage() const { return m_popup; }
    // The popover's parts, while it is open.
    KitPopup *goToPopup() const { return m_popup; }
    QLineEdit *goToField() const { return m_field; }
    QPushButton *goButton() const { return m_go; }
    QLabel *goToHint() const { return m_hint; }

    // Fills the field with the current page number and opens the popover.
    void openJump();
    // Moves to the page the field asks for, if any, and closes the popover.
    void jump();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *navigationButton(const QString &symbol, const QString &help,
                                  std::function<void()> Actions::*action);
    void refresh();
    void refreshIcons();
    void closeJump();

    TableDataPageState *m_pageState;
    Actions m_actions;
    QLabel *m_summary;
    QToolButton *m_first;
    QToolButton *m_previous;
    QToolButton *m_page;
    QToolButton *m_next;
    QToolButton *m_last;
    QString m_goToText;
    QPointer<KitPopup> m_popup;
    QPointer<QLineEdit> m_field;
    QPointer<QPushButton> m_go;
    QPointer<QLabel> m_hint;
};

} // namespace vantorel
