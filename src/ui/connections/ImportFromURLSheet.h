#pragma once

#include "core/store/ConnectionURLParser.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantorel {

// The sheet into which a connection URL is pasted. A URL that parses goes to onImport and the
// sheet closes; one that does not shows the parser's message and stays. The pasted text is
// neither logged nor kept.
class ImportFromURLSheet : public QDialog
{
    Q_OBJECT
public:
    explicit ImportFromURLSheet(std::function<void(const ParsedConnectionURL &)> onImport,
                                QWidget *parent = nullptr, std::function<void()> dismiss = {});

    void importURL();
    bool canImport() const;

    QPlainTextEdit *urlField() const { return m_url; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The message of the last failed import; empty while there is none.
    QString parseError() const;
    QWidget *errorRow() const { return m_errorRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dismissSheet();

    std::function<void(const ParsedConnectionURL &)> m_onImport;
    std::function<void()> m_dismiss;
    QPlainTextEdit *m_url = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_imported = false;
};

} // namespace vantorel
