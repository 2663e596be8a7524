#pragma once

#include "core/app/ShortcutCatalogue.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace vantorel {

class UserDefaults;

// The window-modal reference of every keyboard shortcut, in two columns, with a filter field.
// The catalogue is read afresh on every refilter, so reassigned shortcuts show at once.
class KeyboardShortcutsSheet : public QDialog
{
    Q_OBJECT
public:
    explicit KeyboardShortcutsSheet(UserDefaults &defaults, QWidget *parent = nullptr);

    QString search() const;
    void setSearch(const QString &text);
    QList<ShortcutSection> filteredSections() const;
    int totalCount() const;

    QLineEdit *filterField() const { return m_filter; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *doneButton() const { return m_done; }
    bool showsEmptyState() const;
    // The section titles of the columns on screen.
    QStringList leftColumnTitles() const { return m_leftTitles; }
    QStringList rightColumnTitles() const { return m_rightTitles; }

private:
    void rebuild();
    QWidget *buildColumn(const QList<ShortcutSection> &sections);

    UserDefaults &m_defaults;
    QLineEdit *m_filter = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_done = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_columns = nullptr;
    QWidget *m_empty = nullptr;
    QStringList m_leftTitles;
    QStringList m_rightTitles;
};

} // namespace vantorel
