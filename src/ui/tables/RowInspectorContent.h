#pragma once

#include "core/tables/CellValueEditorRules.h"
#include "core/tables/RowInspectorModel.h"
#include "core/workspace/InspectedRowSnapshot.h"

#include <QList>
#include <QWidget>
#include <chrono>

class QCheckBox;
class QLabel;
class QScrollArea;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class CellValueEditor;
class FocusGroup;
class PaneStatusLine;
class StyledButton;
class RowInspectorCard;

// One inspected row as a scrolling list of field cards, with its status line and the JSON,
// Discard and Save buttons. The edits and their rules live in its RowInspectorModel; the cards
// near the top are built at once and the rest on later turns of the event loop, so a very
// wide table does not stall the click that shows it.
class RowInspectorContent : public QWidget
{
    Q_OBJECT
public:
    using EnumValuesByName = CellValueEditorRules::EnumValuesByName;

    RowInspectorContent(const InspectedRowSnapshot &snapshot, RowInspectorKey key,
                        EnumValuesByName enumValuesByQualifiedName, bool readOnly,
                        DatabaseSessionPtr session, ConsoleSink appendConsole,
                        RowInspectorModel::SavedAction onSaved,
                        std::chrono::milliseconds toastDuration = std::chrono::seconds(2),
                        QWidget *parent = nullptr);
    ~RowInspectorContent() override;

    RowInspectorModel *model() const { return m_model; }
    const RowInspectorKey &key() const { return m_key; }
    // Whether a snapshot under key continues this content; if so it takes the snapshot.
    bool continueWith(const RowInspectorKey &key, const InspectedRowSnapshot &snapshot);
    void setReadOnly(bool readOnly);
    void setEnumValuesByQualifiedName(const EnumValuesByName &enumValuesByQualifiedName);
    const EnumValuesByName &enumValuesByQualifiedName() const { return m_enumValues; }

    void copyValue(int field);
    void copyAsJSON();
    void moveFocus(int field, bool backwards);
    // The cards built so far, by field position.
    RowInspectorCard *card(int field) const { return m_cards.value(field); }
    bool allCardsBuilt() const { return m_cards.size() == m_model->edits().size(); }

    // For tests: the header badge ("Read-only", "No identity" or empty) and the status line.
    QString badgeText() const;
    QLabel *statusLabel() const;
    QToolButton *jsonButton() const { return m_json; }
    QToolButton *discardButton() const { return m_discard; }
    StyledButton *saveButton() const { return m_save; }
    FocusGroup *focusGroup() const { return m_focus; }

    static constexpr int kCardsAtOnce = 24;

private:
    QWidget *buildHeader(const InspectedRowSnapshot &snapshot);
    QWidget *buildFooter();
    void buildMoreCards();
    void refreshState();
    void refreshCards();

    RowInspectorModel *m_model;
    RowInspectorKey m_key;
    EnumValuesByName m_enumValues;
    FocusGroup *m_focus;
    QList<RowInspectorCard *> m_cards;
    QWidget *m_cardList = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_badge = nullptr;
    PaneStatusLine *m_statusLine = nullptr;
    QToolButton *m_json = nullptr;
    QToolButton *m_discard = nullptr;
    StyledButton *m_save = nullptr;
    QShortcut *m_saveKey = nullptr;
    QShortcut *m_discardKey = nullptr;
};

// The card of one field: its name, type, key badge, change dot, Now, NULL and Copy value, above
// the value's editor or the server-time row.
class RowInspectorCard : public QWidget
{
    Q_OBJECT
public:
    RowInspectorCard(RowInspectorContent *content, int field, QWidget *parent = nullptr);

    void refresh();
    void setEnumValuesByQualifiedName(const CellValueEditorRules::EnumValuesByName &values);

    QWidget *changeDot() const { return m_dot; }
    QToolButton *nowButton() const { return m_now; }
    QCheckBox *nullBox() const { return m_null; }
    QToolButton *copyButton() const { return m_copy; }
    // The editor, or null while the field is set to the server's time.
    CellValueEditor *editor() const { return m_editor; }
    QWidget *serverTimeRow() const { return m_serverTime; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RowInspectorContent *m_content;
    int m_field;
    QWidget *m_dot = nullptr;
    QToolButton *m_now = nullptr;
    QCheckBox *m_null = nullptr;
    QToolButton *m_copy = nullptr;
    CellValueEditor *m_editor = nullptr;
    QWidget *m_serverTime = nullptr;
    QToolButton *m_clear = nullptr;
};

} // namespace vantorel
