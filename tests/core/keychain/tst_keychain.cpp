/*
 * Checks that secrets can be saved, read back, told apart and deleted, once with an in-memory
 * backend and once with the desktop's secret service. A `_data` slot lists both backends, and the
 * test of the same name runs per row and installs its backend through USE_BACKEND before touching
 * the store. The backend is static state of KeychainStore, so cleanup resets it after each run.
 * The tests for error statuses and text encoding install the memory backend themselves, because
 * they arm failures, plant raw bytes or count items on it.
 */
#include "fixtures/TestSupport.h"

#include "core/store/KeychainStore.h"

#include <QUuid>

using namespace vantorel;

namespace {

const QString kConnection = QStringLiteral("com.vantorel.connection");
const QString kSsh = QStringLiteral("com.vantorel.ssh");

// A random account name per test keeps runs on a real keyring from meeting items left there by an
// earlier run or by the user.
QString freshAccount()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// The same behaviour must hold on the real secret service and in memory.
class KeychainTest : public QObject
{
    Q_OBJECT

private:
    // Installs the backend first and answers second: false means only that the environment names
    // no secret service, and USE_BACKEND then hands over to VANTOREL_REQUIRE_SERVICE. A null
    // backend stands for the store's default one.
    bool useBackend(const QString &which)
    {
        if (which == QLatin1String("memory")) {
            KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
            return true;
        }
        KeychainStore::setBackend(nullptr);
        return test::serviceFromEnvironment("VANTOREL_TEST_KEYRING").has_value();
    }

    void backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("memory") << QStringLiteral("memory");
        QTest::newRow("secret service") << QStringLiteral("secret service");
    }

// This has to be a macro, since QFETCH declares `backend` as a local of the test function itself.
// It works only in a test whose `_data` slot calls backends().
#define USE_BACKEND()                                                                              \
    QFETCH(QString, backend);                                                                      \
    if (!useBackend(backend)) {                                                                    \
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");                                \
        Q_UNUSED(keyring);                                                                         \
    }

private Q_SLOTS:
    void cleanup()
    {
        // QtTest calls this after every row, also after a failed one, so a memory backend with an
        // armed failure can't reach the next test.
        KeychainStore::setBackend(nullptr);
    }

    void saveReplacesAndReadsBack_data()
    {
        backends();
    }
    void saveReplacesAndReadsBack()
    {
        USE_BACKEND();
        const QString account = freshAccount();
        KeychainStore::saveSecret(QStringLiteral("first"), kConnection, account);
        // The second save goes to the same service and account, so it must overwrite. Its
        // non-ASCII text also has to survive the trip through bytes.
        KeychainStore::saveSecret(QStringLiteral("pässwörd ✓"), kConnection, account);
        QCOMPARE(KeychainStore::readSecret(kConnection, account),
                 std::optional<QString>(QStringLiteral("pässwörd ✓")));
        KeychainStore::deleteSecret(kConnection, account);
        // One item only: after one delete nothing is left.
        QCOMPARE(KeychainStore::readSecret(kConnection, account), std::optional<QString>());
    }

    void emptySecretIsNotAbsent_data()
    {
        backends();
    }
    void emptySecretIsNotAbsent()
    {
        USE_BACKEND();
        const QString account = freshAccount();
        KeychainStore::saveSecret(QString(), kConnection, account);
        // An optional that holds an empty string differs from an empty optional. QString compares
        // null and empty as equal, so either form of empty text passes.
        QCOMPARE(KeychainStore::readSecret(kConnection, account),
                 std::optional<QString>(QString()));
        KeychainStore::deleteSecret(kConnection, account);
    }

    void missingItemsAreNotErrors_data()
    {
        backends();
    }
    void missingItemsAreNotErrors()
    {
        USE_BACKEND();
        const QString account = freshAccount();
        QCOMPARE(KeychainStore::readSecret(kConnection, account), std::optional<QString>());
        // Nothing was saved under this account. An exception here would leave the slot and fail
        // the test, so no further check is needed.
        KeychainStore::deleteSecret(kConnection, account);
    }

    void servicesHoldIndependentSecrets_data()
    {
        backends();
    }
    void servicesHoldIndependentSecrets()
    {
        USE_BACKEND();
        const QString account = freshAccount();
        KeychainStore::saveSecret(QStringLiteral("db"), kConnection, account);
        KeychainStore::saveSecret(QStringLiteral("tunnel"), kSsh, account);
        // Both items share the account and differ in service alone. If the key were the account by
        // itself, this delete would take the tunnel secret too.
        KeychainStore::deleteSecret(kConnection, account);
        QCOMPARE(KeychainStore::readSecret(kSsh, account),
                 std::optional<QString>(QStringLiteral("tunnel")));
        QCOMPARE(KeychainStore::readSecret(kConnection, account), std::optional<QString>());
        KeychainStore::deleteSecret(kSsh, account);
    }

    void unexpectedStatusesAreThrownWithTheirCode_data()
    {
        // The number picks the branch in the test: 0 reads, 1 saves, 2 deletes and anything else
        // asks for presence.
        QTest::addColumn<int>("call");
        QTest::newRow("read") << 0;
        QTest::newRow("save") << 1;
        QTest::newRow("delete") << 2;
        QTest::newRow("presence") << 3;
    }
    void unexpectedStatusesAreThrownWithTheirCode()
    {
        QFETCH(int, call);
        auto memory = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(memory);
        // The failure must be armed before the call under test, as it hits the next backend call.
        // The same number has to come back in status() and in the message.
        memory->failNextCall(-25293);
        try {
            if (call == 0)
                KeychainStore::readSecret(kConnection, QStringLiteral("a"));
            else if (call == 1)
                KeychainStore::saveSecret(QStringLiteral("x"), kConnection, QStringLiteral("a"));
            else if (call == 2)
                KeychainStore::deleteSecret(kConnection, QStringLiteral("a"));
            else
                KeychainStore::hasSecret(kConnection, QStringLiteral("a"));
            // Reached only if the call returned normally. The catch takes KeychainError alone, so
            // another exception type also fails the test.
            QFAIL("no error thrown");
        } catch (const KeychainStore::KeychainError &e) {
            QCOMPARE(e.kind(), KeychainStore::KeychainError::Kind::unexpectedStatus);
            QCOMPARE(e.status(), -25293);
            QCOMPARE(e.message(), QStringLiteral("Keychain error (status -25293)."));
        }
    }

    void invalidUtf8ReadsAsAbsent()
    {
        auto memory = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(memory);
        // Written straight to the backend because saveSecret takes text and could not produce
        // these bytes. 0xff never occurs in UTF-8. The length is 6: two bad bytes, a space and
        // three letters.
        memory->write(kConnection, QStringLiteral("a"), QByteArray("\xff\xfe bad", 6));
        QCOMPARE(KeychainStore::readSecret(kConnection, QStringLiteral("a")),
                 std::optional<QString>());
        // Yet the item is there.
        QVERIFY(KeychainStore::hasSecret(kConnection, QStringLiteral("a")));
        QVERIFY(!KeychainStore::hasSecret(kSsh, QStringLiteral("a")));
    }

    void unencodableTextTouchesNothing()
    {
        auto memory = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(memory);
        // Half of a surrogate pair has no UTF-8 form, so it can't be turned into the bytes that a
        // backend stores.
        const QString loneSurrogate(QChar(0xd800));
        QVERIFY_THROWS_EXCEPTION(
            KeychainStore::KeychainError,
            KeychainStore::saveSecret(loneSurrogate, kConnection, QStringLiteral("a")));
        // A count of zero shows that the text was refused before an item was written.
        QCOMPARE(memory->itemCount(), 0);
        // The macro above drops the exception it catches, so the call is repeated here to read the
        // message.
        try {
            KeychainStore::saveSecret(loneSurrogate, kConnection, QStringLiteral("a"));
        } catch (const KeychainStore::KeychainError &e) {
            QCOMPARE(e.message(), QStringLiteral("Could not encode value."));
        }
    }
};

VANTOREL_TEST_MAIN(KeychainTest)
#include "tst_keychain.moc"
