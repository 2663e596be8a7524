#include "fixtures/AwaitTask.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AnyLLMProvider.h"
#include "core/ai/HTTPTransportError.h"
#include "core/ai/LLMError.h"
#include "core/ai/LLMLogger.h"
#include "core/ai/LLMSettingsModelChoice.h"
#include "core/ai/RunLoggedCompletion.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// A cancellation the provider raises itself, to tell it from the fresh one of the wrapper.
class ProviderCancelled : public CancelledError
{
};

enum class Script {
    succeed,
    cancelWhileAnswering,
    raiseCancellation,
    rateLimited,
    unauthorized,
    network,
    transport,
    otherError
};

const LLMCompletion kAnswer {QStringLiteral("ok"), 12, 3, QStringLiteral("{\"raw\":true}")};

// A provider that answers as its script says, without any network.
class ScriptedProvider final : public LLMProvider
{
public:
    explicit ScriptedProvider(Script script) : m_script(script) { }

    QString id() const override { return QStringLiteral("scripted"); }
    QString displayName() const override { return QStringLiteral("Scripted"); }
    QString shortLabel() const override { return QStringLiteral("S"); }
    QList<LLMModel> models() const override { return {}; }
    QString defaultModelID() const override { return QStringLiteral("s-1"); }
    QUrl consoleKeyURL() const override { return {}; }
    QString keyPrefix() const override { return {}; }
    QString keyHint() const override { return {}; }
    bool requiresAPIKey() const override { return true; }

    QCoro::Task<LLMCompletion> complete(LLMCompletionRequest, LLMModel, QString,
                                        CancellationToken token) const override
    {
        const Script script = m_script;
        switch (script) {
        case Script::succeed:
            break;
        case Script::cancelWhileAnswering:
            token.cancel();
            break;
        case Script::raiseCancellation:
            throw ProviderCancelled();
        case Script::rateLimited:
            throw LLMError::rateLimited();
        case Script::unauthorized:
            throw LLMError::unauthorized();
        case Script::network:
            throw LLMError::network(QStringLiteral("No HTTP response"));
        case Script::transport:
            throw HTTPTransportError(QNetworkReply::ConnectionRefusedError,
                                     QStringLiteral("Connection refused"));
        case Script::otherError:
            throw std::runtime_error("disk on fire");
        }
        co_return kAnswer;
    }
    QString requestBodyJSON(const LLMCompletionRequest &, const LLMModel &) const override
    {
        return QStringLiteral("{\"scripted\":true}");
    }

private:
    Script m_script;
};

// A backend without its own one-shot completion.
class KeylessProvider final : public LLMProvider
{
public:
    QString id() const override { return QStringLiteral("ollama"); }
    QString displayName() const override { return QStringLiteral("Ollama (local)"); }
    QString shortLabel() const override { return QStringLiteral("Ollama"); }
    QList<LLMModel> models() const override { return {}; }
    QString defaultModelID() const override { return QStringLiteral("llama3"); }
    QUrl consoleKeyURL() const override { return QUrl(QStringLiteral("https://ollama.com")); }
    QString keyPrefix() const override { return {}; }
    QString keyHint() const override { return {}; }
    bool requiresAPIKey() const override { return false; }
};

// Steps of 1.2349 s: every call is 1234 whole milliseconds after the one before.
MonotonicClock steppingClock()
{
    auto now = std::make_shared<std::chrono::nanoseconds>(5s);
    return [now] {
        const auto current = *now;
        *now += 1234900us;
        return current;
    };
}

LLMLogEntry entryWith(const QString &userPrompt, LLMLogEntry::Status status = {})
{
    LLMLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.providerID = QStringLiteral("anthropic");
    entry.userPrompt = userPrompt;
    entry.status = std::move(status);
    return entry;
}

const LLMCompletionRequest kKeyCheck {
    QStringLiteral("Reply with the single word: ok"), QStringLiteral("ping"), 8, 1.0, {}};

} // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(LLMLogEntry::Status)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<LLMLogEntry::Source>)

class LLMTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- The call log ------------------------------------------------------------------

    void theLogKeepsTheNewestEntriesUpToItsCap()
    {
        LLMLogger log;
        QSignalSpy changes(&log, &LLMLogger::entriesChanged);
        for (int i = 0; i < 200; ++i)
            log.record(entryWith(QString::number(i)));
        QCOMPARE(changes.count(), 200);
        QCOMPARE(log.entries().size(), 200);

        changes.clear();
        log.record(entryWith(QStringLiteral("200")));
        // Once for the append, once for the entry that fell off the front.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(log.entries().size(), 200);
        QCOMPARE(log.entries().first().userPrompt, QStringLiteral("1"));
        QCOMPARE(log.entries().last().userPrompt, QStringLiteral("200"));
    }

    void onlyFailuresRaiseTheUnseenErrorCount()
    {
        LLMLogger log(3);
        QSignalSpy raised(&log, &LLMLogger::unseenErrorCountChanged);
        log.record(entryWith(QStringLiteral("a"), LLMLogEntry::Failure {QStringLiteral("boom")}));
        log.record(entryWith(QStringLiteral("b"), LLMLogEntry::Success {}));
        log.record(entryWith(QStringLiteral("c"), LLMLogEntry::Cancelled {}));
        QCOMPARE(log.unseenErrorCount(), 1);
        QCOMPARE(raised.count(), 1);

        // The failure falls off the front; the count stays.
        log.record(entryWith(QStringLiteral("d"), LLMLogEntry::Success {}));
        QCOMPARE(log.entries().first().userPrompt, QStringLiteral("b"));
        QCOMPARE(log.unseenErrorCount(), 1);

        log.record(entryWith(QStringLiteral("e"), LLMLogEntry::Failure {QStringLiteral("boom")}));
        QCOMPARE(log.unseenErrorCount(), 2);
        QCOMPARE(raised.count(), 2);
    }

    void settersNotifyOnlyOnChange()
    {
        LLMLogger log;
        log.record(entryWith(QStringLiteral("a")));
        QSignalSpy entries(&log, &LLMLogger::entriesChanged);
        QSignalSpy count(&log, &LLMLogger::unseenErrorCountChanged);
        log.setEntries(QList<LLMLogEntry>(log.entries()));
        log.setUnseenErrorCount(0);
        QCOMPARE(entries.count(), 0);
        QCOMPARE(count.count(), 0);

        QList<LLMLogEntry> changed = log.entries();
        changed.first().durationMS = 7;
        log.setEntries(changed);
        log.setUnseenErrorCount(4);
        QCOMPARE(entries.count(), 1);
        QCOMPARE(count.count(), 1);
    }

    void sourceFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<LLMLogEntry::Source>>("expected");
        QTest::newRow("chat") << QStringLiteral("chat") << std::optional(LLMLogEntry::Source::chat);
        QTest::newRow("testConnection") << QStringLiteral("testConnection")
                                        << std::optional(LLMLogEntry::Source::testConnection);
        QTest::newRow("generate") << QStringLiteral("generate")
                                  << std::optional(LLMLogEntry::Source::generate);
        QTest::newRow("other case")
            << QStringLiteral("Chat") << std::optional<LLMLogEntry::Source>();
        QTest::newRow("prefix") << QStringLiteral("test") << std::optional<LLMLogEntry::Source>();
        QTest::newRow("padded") << QStringLiteral(" chat") << std::optional<LLMLogEntry::Source>();
    }

    void sourceFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<LLMLogEntry::Source>, expected);
        QCOMPARE(LLMLogEntry::sourceFromRaw(raw), expected);
        if (expected)
            QCOMPARE(LLMLogEntry::rawValue(*expected), raw);
    }

    void entryEqualityCoversEveryField()
    {
        const LLMLogEntry entry
            = entryWith(QStringLiteral("a"), LLMLogEntry::Failure {QStringLiteral("boom")});
        LLMLogEntry other = entry;
        QCOMPARE(other, entry);
        QCOMPARE(qHash(other), qHash(entry));
        other.durationMS = 1;
        QVERIFY(other != entry);

        other = entry;
        other.status = LLMLogEntry::Failure {QStringLiteral("bang")};
        QVERIFY(other != entry);
        other.status = LLMLogEntry::Cancelled {};
        QVERIFY(other != entry);
    }

    // --- The logged one-shot call ------------------------------------------------------

    void loggedCompletionRecordsOneEntry_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<LLMLogEntry::Status>("status");
        QTest::addColumn<std::optional<qint64>>("httpStatus");

        const auto none = std::optional<qint64>();
        QTest::newRow("success") << Script::succeed << LLMLogEntry::Status(LLMLogEntry::Success {})
                                 << std::optional<qint64>(200);
        QTest::newRow("cancelled while answering")
            << Script::cancelWhileAnswering << LLMLogEntry::Status(LLMLogEntry::Cancelled {})
            << none;
        QTest::newRow("provider cancelled")
            << Script::raiseCancellation << LLMLogEntry::Status(LLMLogEntry::Cancelled {}) << none;
        QTest::newRow("rate limited") << Script::rateLimited
                                      << LLMLogEntry::Status(LLMLogEntry::Failure {QStringLiteral(
                                             "Rate limited by provider. Try again shortly.")})
                                      << std::optional<qint64>(429);
        QTest::newRow("unauthorized")
            << Script::unauthorized
            << LLMLogEntry::Status(
                   LLMLogEntry::Failure {QStringLiteral("Unauthorized \u2014 check your API key.")})
            << std::optional<qint64>(401);
        QTest::newRow("network") << Script::network
                                 << LLMLogEntry::Status(LLMLogEntry::Failure {
                                        QStringLiteral("Network error: No HTTP response")})
                                 << none;
        QTest::newRow("transport")
            << Script::transport
            << LLMLogEntry::Status(LLMLogEntry::Failure {QStringLiteral("Connection refused")})
            << none;
        QTest::newRow("other error")
            << Script::otherError
            << LLMLogEntry::Status(LLMLogEntry::Failure {QStringLiteral("disk on fire")}) << none;
    }

    void loggedCompletionRecordsOneEntry()
    {
        QFETCH(Script, script);
        QFETCH(LLMLogEntry::Status, status);
        QFETCH(std::optional<qint64>, httpStatus);

        LLMLogger &log = LLMLogger::shared();
        const qsizetype before = log.entries().size();
        const QDateTime started = QDateTime::currentDateTimeUtc();
        const LLMModel model {QStringLiteral("s-1"), QStringLiteral("S one"), true, std::nullopt};
        std::exception_ptr error;
        const std::optional<LLMCompletion> result
            = test::awaitTask(runLoggedCompletion(LLMLogEntry::Source::testConnection,
                                                  std::make_shared<ScriptedProvider>(script), model,
                                                  QStringLiteral("sk-ant-secret"), kKeyCheck,
                                                  CancellationToken(), steppingClock()),
                              &error);

        QCOMPARE(log.entries().size(), before + 1);
        const LLMLogEntry &entry = log.entries().last();
        QVERIFY(!entry.id.isNull());
        QVERIFY(entry.timestamp >= started.addMSecs(-1));
        QVERIFY(entry.timestamp <= QDateTime::currentDateTimeUtc());
        QCOMPARE(entry.source, LLMLogEntry::Source::testConnection);
        QCOMPARE(entry.providerID, QStringLiteral("scripted"));
        QCOMPARE(entry.modelID, QStringLiteral("s-1"));
        QCOMPARE(entry.systemPrompt, kKeyCheck.systemPrompt);
        QCOMPARE(entry.userPrompt, kKeyCheck.userPrompt);
        QCOMPARE(entry.rawRequestBody, std::optional(QStringLiteral("{\"scripted\":true}")));
        QCOMPARE(entry.durationMS, std::optional<qint64>(1234));
        QVERIFY(entry.status == status);
        QCOMPARE(entry.httpStatus, httpStatus);

        if (std::holds_alternative<LLMLogEntry::Success>(status)) {
            QVERIFY(!error);
            QCOMPARE(*result, kAnswer);
            QCOMPARE(entry.responseText, std::optional(kAnswer.text));
            QCOMPARE(entry.rawResponseBody, kAnswer.rawResponseBody);
            QCOMPARE(entry.inputTokens, kAnswer.inputTokens);
            QCOMPARE(entry.outputTokens, kAnswer.outputTokens);
            return;
        }
        QVERIFY(!result);
        QVERIFY(!entry.responseText && !entry.rawResponseBody);
        QVERIFY(!entry.inputTokens && !entry.outputTokens);
        try {
            std::rethrow_exception(error);
        } catch (const ProviderCancelled &) {
            QFAIL("the provider's own cancellation came through");
        } catch (const CancelledError &) {
            QVERIFY(std::holds_alternative<LLMLogEntry::Cancelled>(status));
        } catch (...) {
            QCOMPARE(errorDescription(std::current_exception()),
                     std::get<LLMLogEntry::Failure>(status).message);
        }
    }

    void aProviderWithoutOneShotCompletionRefuses()
    {
        const KeylessProvider provider;
        QCOMPARE(provider.requestBodyJSON(kKeyCheck, LLMModel {}), QStringLiteral("{}"));
        std::exception_ptr error;
        QVERIFY(!test::awaitTask(provider.complete(kKeyCheck, LLMModel {}, QString()), &error));
        try {
            std::rethrow_exception(error);
        } catch (const LLMError &e) {
            QCOMPARE(e.kind(), LLMError::Kind::providerMessage);
            QCOMPARE(e.message(),
                     QStringLiteral("Ollama (local) does not support one-shot completion."));
        }
    }

    void wrapperCopiesTheProvider()
    {
        const AnyLLMProvider wrapped = AnyLLMProvider::of(KeylessProvider());
        QCOMPARE(wrapped.id, QStringLiteral("ollama"));
        QCOMPARE(wrapped.displayName, QStringLiteral("Ollama (local)"));
        QCOMPARE(wrapped.consoleKeyURL, QUrl(QStringLiteral("https://ollama.com")));
        QCOMPARE(wrapped.requiresAPIKey, false);
        QCOMPARE(wrapped.underlying->shortLabel(), QStringLiteral("Ollama"));
    }

    // --- Assistant settings ------------------------------------------------------------

    void modelChoiceFallsBackToTheProviderDefault()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Test.store"));
        const ScriptedProvider scripted(Script::succeed);
        const KeylessProvider keyless;
        {
            ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
            auto *settings = new LLMSettings();
            container.mainContext().insert(settings);
            QCOMPARE(modelIDFor(*settings, scripted), QStringLiteral("s-1"));
            settings->rememberModel(QStringLiteral("s-2"), QStringLiteral("scripted"));
            // A model the provider no longer lists is still the remembered one; a second choice
            // replaces the first and leaves other providers alone.
            settings->rememberModel(QStringLiteral("retired-model"), QStringLiteral("scripted"));
            container.mainContext().save();
        }
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
        const QList<LLMSettings *> all = container.mainContext().fetch<LLMSettings>();
        QCOMPARE(all.size(), 1);
        QCOMPARE(modelIDFor(*all.first(), scripted), QStringLiteral("retired-model"));
        QCOMPARE(modelIDFor(*all.first(), keyless), QStringLiteral("llama3"));
    }
};

VANTOREL_TEST_MAIN(LLMTest)
#include "tst_llm.moc"
