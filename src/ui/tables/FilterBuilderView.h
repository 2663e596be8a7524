#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/SQLDialect.h"
#include "core/tables/CompositeFilter.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class SegmentedPicker;

// The filter bar of a table tab: a header with the filter's status and Add, Apply and Clear all,
// and, expanded, one editable row per clause and the WHERE text it renders. The bar keeps no
// copy of the clauses: every edit reads the host's filter and writes the whole list back. It
// runs no query; apply and clear are the host's.
class FilterBuilderView : public QWidget
{
    Q_OBJECT
public:
    struct Binding
    {
        std::function<CompositeFilter()> get;
        std::function<void(const CompositeFilter &)> set;
    };
    struct Config
    {
        QList<ColumnInfo> columns;
        QHash<QString, QStringList> enumValuesByQualifiedName;
        Binding filter;
        bool isActive = false;
        SQLDialectPtr dialect;
        bool expanded = false;
        std::function<void()> onApply;
        std::function<void()> onClear;
        // Tags the "Any column" item; differs from every column name.
        QString anyToken;
    };

    explicit FilterBuilderView(Config config, QWidget *parent = nullptr);
    ~FilterBuilderView() override;

    // Re-reads the host's filter after it changed elsewhere; rows of surviving clauses are kept,
    // so a field being typed in keeps its focus.
    void refresh();
    void setColumns(const QList<ColumnInfo> &columns);
    void setActive(bool active) { m_config.isActive = active; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded, bool animated = false);
    std::optional<QUuid> focusedClause() const { return m_focusedClause; }
    void setFocusedClause(const std::optional<QUuid> &id);

    void addClause();
    void clearAll();
    // The toggle-filters command: opens the bar and focuses the first clause's value field,
    // adding an any-column clause when there is none. Only while the tab is the selected one.
    void openAndFocus();

    // Parts, for the tab and for tests.
    QLabel *statusLabel() const { return m_status; }
    QToolButton *addButton() const { return m_add; }
    QPushButton *applyButton() const { return m_apply; }
    QToolButton *clearAllButton() const { return m_clearAll; }
    QToolButton *disclosureButton() const { return m_disclosure; }
    QLabel *emptyHint() const { return m_emptyHint; }
    // The whole WHERE text, or "—"; the label may show it shortened.
    QString previewText() const { return m_previewText; }
    QWidget *rowWidget(const QUuid &id) const;
    QComboBox *connectorMenu(const QUuid &id) const;
    QComboBox *columnMenu(const QUuid &id) const;
    QComboBox *operatorMenu(const QUuid &id) const;
    QLineEdit *valueField(const QUuid &id) const;
    QComboBox *enumMenu(const QUuid &id) const;
    SegmentedPicker *boolSegments(const QUuid &id) const;
    QToolButton *removeButton(const QUuid &id) const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ClauseRow;

    void buildHeader(QVBoxLayout *stack);
    void buildBody(QVBoxLayout *stack);
    void refreshHeader(const CompositeFilter &filter);
    void refreshPreview(const CompositeFilter &filter);
    void elidePreview();
    void refreshRows(const CompositeFilter &filter);
    void refreshColors();
    ClauseRow *rowFor(const QUuid &id) const;
    std::unique_ptr<ClauseRow> makeRow(const FilterClause &clause, bool first);
    void fillRow(ClauseRow &row, const FilterClause &clause, bool first);
    void buildValueEditor(ClauseRow &row, const FilterClause &clause);
    // Changes the clause with this id, if it still exists, and writes the list back.
    void editClause(const QUuid &id, const std::function<void(FilterClause &)> &change);
    void removeClause(const QUuid &id);
    void write(const CompositeFilter &filter);
    void apply();

    Config m_config;
    bool m_expanded = false;
    std::optional<QUuid> m_focusedClause;
    QString m_previewText;

    QToolButton *m_disclosure = nullptr;
    QLabel *m_filterSymbol = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_add = nullptr;
    QPushButton *m_apply = nullptr;
    QToolButton *m_clearAll = nullptr;
    QShortcut *m_applyShortcut = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_clauseList = nullptr;
    QLabel *m_emptyHint = nullptr;
    QLabel *m_previewSymbol = nullptr;
    QLabel *m_preview = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    std::vector<std::unique_ptr<ClauseRow>> m_rows;
};

} // namespace vantorel
