#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace vantorel {

class ConsoleListModel;

// The workspace's log: a "Console" header with Clear, then the entries newest first, or
// "Console is empty.". Rows are painted by a delegate, so a full console costs only the rows in
// view; the list never scrolls by itself.
class ConsolePanel : public QWidget
{
    Q_OBJECT
public:
    explicit ConsolePanel(WorkspaceStatePtr state, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *emptyLabel() const { return m_empty; }
    bool showsEmptyText() const;

    // The symbol and colour of an entry's kind.
    static QString symbolName(ConsoleEntry::Kind kind);
    static QColor kindColor(ConsoleEntry::Kind kind, bool dark);

private:
    QWidget *makeHeader();
    void showContent();

    WorkspaceStatePtr m_state;
    ConsoleListModel *m_model;
    QToolButton *m_clear = nullptr;
    QStackedWidget *m_content;
    QLabel *m_empty;
    QListView *m_list;
};

} // namespace vantorel
