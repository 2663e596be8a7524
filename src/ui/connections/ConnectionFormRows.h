#pragma once

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantorel {

class ConnectionForm;
class KitImportButton;
class KitPrimaryActionButton;
class TestConnectionButton;

// The rows a host puts around a connection form pane for a ConnectionForm it owns: each
// follows the form by itself, so the new-connection sheet and the first-run window show the
// same rows.

// "Choose a different database" and "Import from URL" (the latter for the engines a URL can
// describe).
class ConnectionImportBar : public QWidget
{
    Q_OBJECT
public:
    ConnectionImportBar(ConnectionForm &form, std::function<void()> importURL,
                        QWidget *parent = nullptr);

    QPushButton *chooseDifferentButton() const { return m_chooseDifferent; }
    KitImportButton *importURLButton() const { return m_importURL; }

private:
    void update();

    ConnectionForm &m_form;
    QPushButton *m_chooseDifferent = nullptr;
    KitImportButton *m_importURL = nullptr;
};

// The connection test's progress and outcome; hidden while no test has run.
class ConnectionTestStatusRow : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionTestStatusRow(ConnectionForm &form, QWidget *parent = nullptr);

    QLabel *label() const { return m_text; }
    QPushButton *cancelButton() const { return m_cancelTest; }

private:
    void update();

    ConnectionForm &m_form;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_successIcon = nullptr;
    QWidget *m_failureIcon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_cancelTest = nullptr;
};

// The form's primary action, "Test connection" and a plain dismiss button; the first two are
// enabled while the form's rules are met and nothing is running.
class ConnectionActionRow : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> save;
        std::function<void()> test;
        std::function<void()> dismiss;
        QString dismissTitle;
    };

    ConnectionActionRow(ConnectionForm &form, Actions actions, QWidget *parent = nullptr);

    KitPrimaryActionButton *primaryButton() const { return m_primary; }
    TestConnectionButton *testButton() const { return m_test; }
    QPushButton *dismissButton() const { return m_dismiss; }

private:
    void update();

    ConnectionForm &m_form;
    KitPrimaryActionButton *m_primary = nullptr;
    TestConnectionButton *m_test = nullptr;
    QPushButton *m_dismiss = nullptr;
};

// A flat button in one text colour, the look of the rows' secondary actions.
QPushButton *connectionPlainButton(const QString &text, const QColor &color, QWidget *parent);

} // namespace vantorel
