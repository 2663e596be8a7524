#pragma once

#include "core/editor/SQLCompletionItem.h"

#include <QColor>
#include <QListView>
#include <QPointer>

#include <optional>

class QVariantAnimation;

namespace vantorel {

class SQLCompletionController;
class SQLCompletionListModel;

// The composer's completion list, drawn inside the composer above the SQL input: one row per
// item of the controller, in its order, the selected row washed with the accent. It keeps no
// state of its own; a click calls the controller's accept, and a new selection is scrolled to
// the list's centre.
class InlineSuggestionList : public QListView
{
    Q_OBJECT
public:
    static constexpr int kScrollMilliseconds = 60;

    InlineSuggestionList(SQLCompletionController *controller, const QColor &accent, int maxRows,
                         QWidget *parent = nullptr);

    void setAccent(const QColor &accent);
    QColor accent() const { return m_accent; }
    void setMaxRows(int maxRows);
    int maxRows() const { return m_maxRows; }
    // The list's height: its rows' sum, at most the cap for the items.
    int preferredHeight() const;

    // A row's second line: the join's ON clause or the saved query's SQL on one line.
    static std::optional<QString> secondaryText(const SQLCompletionItem &item);

    QSize sizeHint() const override;

Q_SIGNALS:
    void heightChanged();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void reload();
    void followSelection();
    void scrollToCentre(int row);

    QPointer<SQLCompletionController> m_controller;
    SQLCompletionListModel *m_model;
    QVariantAnimation *m_scroll;
    QColor m_accent;
    int m_maxRows;
};

} // namespace vantorel
