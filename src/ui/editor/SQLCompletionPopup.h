#pragma once

#include "core/editor/SQLCompletionItem.h"
#include "core/editor/SQLCompletionRows.h"

#include <QList>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QPropertyAnimation;

namespace vantorel {

class SQLCompletionListModel;

// The list of completion suggestions shown next to the caret: one row per item in a plain,
// join or saved-query layout, the highlighted row washed with the accent, and a click on a row
// reported to the host. It keeps no state of its own and handles no keys; the host moves the
// highlight and sets the content again on every change. It paints its own rounded frame and
// shadow, so it is hosted in a window without any.
class SQLCompletionPopup : public QWidget
{
    Q_OBJECT
public:
    using Accept = std::function<void(int index)>;

    static constexpr int kWidth = 420;
    static constexpr qreal kCornerRadius = 6;
    // Room around the frame for the shadow (radius 12, 6 down).
    static constexpr QMargins kShadowMargins {12, 6, 12, 18};
    static constexpr int kScrollMilliseconds = 50;

    SQLCompletionPopup(const QList<SQLCompletionItem> &items, int selectedIndex, Accept onAccept,
                       QWidget *parent = nullptr, int scrollMilliseconds = kScrollMilliseconds);
    ~SQLCompletionPopup() override;

    // What one row draws, as the delegate paints it.
    struct Row
    {
        SQLCompletionRowLayout layout = SQLCompletionRowLayout::plain;
        // The symbol before the title (plain and saved-query rows) and its colour.
        QString symbol;
        // The join direction's arrow instead of a symbol.
        QString glyph;
        QColor symbolColor;
        QString title;
        std::optional<QString> detail;
        // The second line of join and saved-query rows.
        std::optional<QString> secondLine;
        std::optional<QString> badge;
        QString toolTip;
    };
    static Row rowFor(const SQLCompletionItem &item, bool dark);
    static QColor glyphColor(SQLJoinSuggestion::Direction direction, bool dark);

    // The frame's height for the items; the frame is kWidth wide.
    static int preferredHeight(const QList<SQLCompletionItem> &items);

    const QList<SQLCompletionItem> &items() const;
    int selectedIndex() const;
    // Replaces the rows and the highlight; a new highlight is scrolled to the list's centre.
    void setContent(const QList<SQLCompletionItem> &items, int selectedIndex);

    // The rounded frame inside the shadow margins, in this widget's coordinates.
    QRect frameRect() const;
    QListView *listView() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void resizeToItems();
    void scrollToCentre(int row);

    SQLCompletionListModel *m_model;
    QListView *m_list;
    QPropertyAnimation *m_scroll;
    Accept m_onAccept;
    int m_scrollMilliseconds;
};

} // namespace vantorel
