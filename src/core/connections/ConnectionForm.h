#pragma once

#include "ConnectionFormMode.h"
#include "ConnectionFormValues.h"
#include "SecretChangeSet.h"
#include "core/platform/CancellationToken.h"
#include "core/store/ConnectionURLParser.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

namespace vantorel {

class Connection;
class ConnectionGroup;
class ModelContext;

// The state of the new-connection sheet and what it does with it: the step shown, the rule
// that allows saving, the save (secrets to the keychain, fields to the store, all or nothing)
// and the connection test. The sheet's widgets only show this and forward the user's actions.
class ConnectionForm : public QObject
{
    Q_OBJECT
public:
    enum class Step { pickDriver, configure };

    struct TestStatus
    {
        enum class Kind { success, failure, idle, testing };
        Kind kind = Kind::idle;
        // The server's version text after a success, the message after a failure.
        QString text;

        static TestStatus success(const QString &version) { return {Kind::success, version}; }
        static TestStatus failure(const QString &message) { return {Kind::failure, message}; }
        static TestStatus idle() { return {}; }
        static TestStatus testing() { return {Kind::testing, QString()}; }
        bool operator==(const TestStatus &) const = default;
    };

    explicit ConnectionForm(const ConnectionFormMode &mode, QObject *parent = nullptr);
    // Stops a running test; its attempt still closes its driver and tunnel.
    ~ConnectionForm() override;

    const ConnectionFormMode &mode() const { return m_mode; }
    bool isEditing() const { return m_mode.isEdit(); }
    // The edited connection; null in create mode or once it is gone.
    Connection *editedConnection() const;
    ConnectionFormValues *values() const { return m_values; }

    Step step() const { return m_step; }
    void setStep(Step step);
    bool didLoad() const { return m_didLoad; }
    std::optional<QByteArray> sshKeyBookmark() const { return m_sshKeyBookmark; }
    void setSshKeyBookmark(const std::optional<QByteArray> &bookmark);
    std::optional<QString> saveError() const { return m_saveError; }
    void setSaveError(const std::optional<QString> &error);
    TestStatus testStatus() const { return m_testStatus; }
    // A save is writing; the form is locked meanwhile.
    bool isSaving() const { return m_saving; }
    // Test attempts that have not ended yet, cancelled ones included.
    int runningTestAttempts() const { return m_runningAttempts; }

    QString formTitle() const;
    QString formSubtitle() const;
    // "Unchanged if blank" when editing, else empty.
    QString secretPlaceholder() const;
    QString primaryTitle() const;

    void prefillFromConnection();
    void selectEngine(DatabaseEngine engine);
    void applyParsedURL(const ParsedConnectionURL &parsed);
    void clearTestResult();
    void selectCreatedGroup(ConnectionGroup *group);
    // Takes a chosen private key: its path, and a bookmark of it when one can be made.
    void takeSSHKey(const QString &path);
    // A plain bookmark of a file: its absolute path's bytes; none for an empty path.
    static std::optional<QByteArray> bookmarkOf(const QString &path);

    bool canSave() const;
    bool sshFormValid() const;
    // Why saving is not possible yet, naming the first unmet rule; empty when it is.
    QString unmetRule() const;
    QString connectionSecret() const;
    static ConnectionGroup *selectedGroup(const std::optional<QUuid> &id,
                                          const QList<ConnectionGroup *> &groups);

    // A new connection built from the form, not inserted; the caller owns it.
    Connection *makeNewConnection(const QUuid &id) const;
    void applySQLiteSettings(Connection &connection) const;
    void applySSHSettings(Connection &connection) const;
    std::unique_ptr<Connection> makeTestConnection() const;
    // The keychain changes saving makes for a connection id.
    SecretChangeSet secretChanges(const QUuid &id) const;

    // Writes the form: the secrets first (off the main thread), then the connection, then the
    // context's save. saved() follows success, naming the connection written; on failure
    // everything is as before and saveError holds the text.
    void save(ModelContext &context, const QList<ConnectionGroup *> &groups);
    void test();
    void cancelTest();

Q_SIGNALS:
    void stepChanged();
    void saveErrorChanged();
    void testStatusChanged();
    void savingChanged();
    // Any value changed: the save condition may have changed with it.
    void valuesChanged();
    void saved(const QUuid &connectionID);
    void testAttemptEnded();

private:
    struct StoredSecrets
    {
        std::optional<QString> password;
        std::optional<QString> sshSecret;
        bool readPassword = false;
        bool readSSHSecret = false;
    };

    void watchValues();
    void onTestedValueChanged();
    void setTestStatus(const TestStatus &status);
    void setSaving(bool saving);
    StoredSecrets testSecrets() const;
    void commit(ModelContext &context, ConnectionGroup *group, const QUuid &id);
    void applyFields(Connection &connection, ConnectionGroup *group) const;
    void finishSave(const QUuid &id, const std::exception_ptr &failure);
    void finishTest(const CancellationToken &token, const std::optional<TestStatus> &outcome);

    // edited is the connection an edit saves, null for a new one.
    static QCoro::Task<> runSave(QPointer<ConnectionForm> self, QPointer<ModelContext> context,
                                 QPointer<ConnectionGroup> group, QUuid id,
                                 QPointer<Connection> edited,
                                 std::shared_ptr<SecretChangeSet> secrets);
    static QCoro::Task<> runTest(QPointer<ConnectionForm> self,
                                 std::shared_ptr<Connection> connection, StoredSecrets secrets,
                                 QString account, CancellationToken token);

    ConnectionFormMode m_mode;
    QPointer<Connection> m_edited;
    ConnectionFormValues *m_values;
    Step m_step;
    bool m_didLoad = false;
    std::optional<QByteArray> m_sshKeyBookmark;
    std::optional<QString> m_saveError;
    TestStatus m_testStatus;
    std::optional<CancellationToken> m_testTask;
    int m_runningAttempts = 0;
    bool m_saving = false;
};

} // namespace vantorel
