#pragma once

#include "core/tables/CellValueEditorRules.h"
#include "core/tables/RowInsertModel.h"
#include "core/workspace/NewRowDraft.h"
#include "core/workspace/WorkspaceState.h"

#include <QList>
#include <QWidget>
#include <chrono>

class QCheckBox;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class CellValueEditor;
class FocusGroup;
class PaneStatusLine;
class RowInsertCard;
class StyledButton;

// The workspace's new-row form for one table: a card per column, then Cancel and Insert. The
// fields and their rules live in its RowInsertModel; a successful insert resets the form, shows
// a confirmation and reloads this workspace's catalogue and tables. Cancel and Close clear the
// draft, which removes the pane.
class RowInsertPane : public QWidget
{
    Q_OBJECT
public:
    using EnumValuesByName = CellValueEditorRules::EnumValuesByName;

    RowInsertPane(WorkspaceStatePtr state, NewRowDraft draft,
                  std::chrono::milliseconds toastDuration = std::chrono::seconds(3),
                  QWidget *parent = nullptr);
    ~RowInsertPane() override;

    RowInsertModel *model() const { return m_model; }
    FocusGroup *focusGroup() const { return m_focus; }
    const EnumValuesByName &enumValuesByQualifiedName() const { return m_enumValues; }
    RowInsertCard *card(int field) const { return m_cards.value(field); }
    int cardCount() const { return int(m_cards.size()); }
    StyledButton *insertButton() const { return m_insert; }
    QToolButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_closeButton; }
    PaneStatusLine *statusLine() const { return m_status; }

    // Clears the workspace's draft.
    void close();
    void moveFocus(int field, bool backwards);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader(const NewRowDraft &draft);
    QWidget *buildFooter();
    void rebuildCards();
    void refreshState();

    WorkspaceStatePtr m_state;
    RowInsertModel *m_model;
    FocusGroup *m_focus;
    EnumValuesByName m_enumValues;
    QList<RowInsertCard *> m_cards;
    QWidget *m_cardList = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    PaneStatusLine *m_status = nullptr;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_closeButton = nullptr;
    StyledButton *m_insert = nullptr;
    QShortcut *m_insertKey = nullptr;
};

// The card of one new-row field: name, type, PK and required badges, Default (or "auto"),
// then the placeholder or NULL and the value's editor.
class RowInsertCard : public QWidget
{
    Q_OBJECT
public:
    RowInsertCard(RowInsertPane *pane, int field, QWidget *parent = nullptr);

    // Rebuilds the body after the field changed.
    void refresh();
    void setEnumValuesByQualifiedName(const RowInsertPane::EnumValuesByName &values);

    QCheckBox *defaultBox() const { return m_default; }
    QCheckBox *nullBox() const { return m_null; }
    QWidget *autoLabel() const { return m_auto; }
    // The editor, or null while a placeholder shows.
    CellValueEditor *editor() const { return m_editor; }
    QString placeholderText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    void buildBody();

    RowInsertPane *m_pane;
    int m_field;
    QCheckBox *m_default = nullptr;
    QWidget *m_auto = nullptr;
    QWidget *m_body = nullptr;
    QCheckBox *m_null = nullptr;
    CellValueEditor *m_editor = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace vantorel
