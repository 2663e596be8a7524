#pragma once

#include <QString>
#include <QWidget>

class QColor;
class QLabel;
class QPushButton;

namespace vantorel {

class KitSymbolView;

// The row inside a bar over an editable grid while work is staged: a tinted symbol, the
// summary ("3 cells edited"), flexible space, "⎋ Cancel" and the tinted confirm button
// ("⌘S Save 3", "⌘S Delete 2"). The host connects the buttons and sets the count.
class StagedWorkBarContent : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { deletes, edits };

    StagedWorkBarContent(Kind kind, const QString &symbol, QWidget *parent = nullptr);

    void setCount(qsizetype count);
    // The symbol and the confirm button in the tint.
    void setTint(const QColor &tint);

    KitSymbolView *symbol() const { return m_symbol; }
    QLabel *summary() const { return m_summary; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    Kind m_kind;
    KitSymbolView *m_symbol = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace vantorel
