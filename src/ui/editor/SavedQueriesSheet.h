#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;

namespace vantorel {

class FetchObserver;
class KitSheetList;
class ModelContext;
class SavedQuery;

// The window-modal list of one connection's saved queries: search, rename inline, delete
// after a confirmation. It follows the store, so queries saved elsewhere appear at once.
class SavedQueriesSheet : public QDialog
{
    Q_OBJECT
public:
    SavedQueriesSheet(ModelContext &context, const QUuid &connectionID,
                      std::function<void()> dismiss, QWidget *parent = nullptr);
    ~SavedQueriesSheet() override;

    QList<SavedQuery *> queries() const;
    QList<SavedQuery *> shownQueries() const;
    std::optional<QUuid> renamingID() const { return m_renamingID; }
    QString renameDraft() const { return m_renameDraft; }

    void beginRename(const QUuid &id);
    void commitRename();
    void cancelRename();
    void requestDelete(const QUuid &id);

    QLineEdit *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *errorLabel() const { return m_error; }
    bool showsEmptyState() const;
    QString emptyTitle() const;
    QString emptyText() const;
    // The rename field of the row in rename mode, if it is shown.
    QLineEdit *renameField() const { return m_renameField; }
    // The open delete confirmation, if any.
    QMessageBox *deleteConfirmation() const { return m_confirmation; }
    // Row widgets in list order, for tests and screenshots.
    QList<QWidget *> rowWidgets() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildRow(SavedQuery *query);
    void showFailure(const std::optional<QString> &failure);
    SavedQuery *queryWithID(const QUuid &id) const;
    // Tells the presenter, then ends the dialog.
    void endSheet();

    ModelContext &m_context;
    QUuid m_connectionID;
    std::function<void()> m_dismiss;
    FetchObserver *m_observer = nullptr;
    std::optional<QUuid> m_renamingID;
    QString m_renameDraft;
    QPointer<QMessageBox> m_confirmation;

    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_done = nullptr;
    QLabel *m_error = nullptr;
    KitSheetList *m_list = nullptr;
    QPointer<QLineEdit> m_renameField;
};

} // namespace vantorel
