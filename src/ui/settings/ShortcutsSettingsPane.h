#pragma once

#include "core/app/ShortcutAction.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantorel {

class UserDefaults;

// The Shortcuts pane: each user-assignable action with its keys as caps, "Record" (the next
// combination pressed becomes its shortcut, unless refused with a line saying why; Escape
// stops) and "Reset" (back to the default by removing the stored text).
class ShortcutsSettingsPane : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutsSettingsPane(UserDefaults &defaults, QWidget *parent = nullptr);

    QPushButton *recordButton(ShortcutAction action) const;
    QPushButton *resetButton(ShortcutAction action) const;
    QStringList capsShown(ShortcutAction action) const;
    QLabel *refusalLabel() const { return m_refusal; }
    std::optional<ShortcutAction> recording() const { return m_recording; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QHBoxLayout *caps = nullptr;
        QPushButton *record = nullptr;
        QPushButton *reset = nullptr;
    };

    void addRow(ShortcutAction action, QGridLayout *grid, int line);
    void startRecording(ShortcutAction action);
    void stopRecording();
    void takeKey(QKeyCombination pressed);
    void syncRows();

    UserDefaults &m_defaults;
    QHash<ShortcutAction, Row> m_rows;
    QLabel *m_refusal = nullptr;
    std::optional<ShortcutAction> m_recording;
};

} // namespace vantorel
