/*
 * Checks the platform layer piece by piece: trimming and eliding text, strict integer parsing,
 * cancellation, a job queue with its own thread, races against a timeout, stored settings, private
 * files and folders, and notifications. Coroutines are driven to their end with QCoro::waitFor,
 * while the settings tests let the event loop run so that delayed writes can happen. Most file
 * tests work in a temporary folder of their own, but the standard settings and the cache folders
 * live under one isolated home, so a test that moves the roots has to put them back.
 */
#include "fixtures/TestSupport.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Background.h"
#include "core/platform/BlankText.h"
#include "core/platform/CancellationToken.h"
#include "core/platform/GraphemeText.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/RaceWithTimeout.h"
#include "core/platform/SerialQueue.h"
#include "core/platform/StrictDecimal.h"
#include "core/platform/UserDefaults.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <limits>
#include <numeric>
#include <optional>
#include <sys/stat.h>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// The flag is set only after the sleep, so a test can tell whether the coroutine ran to its end
// even when nobody takes its result. The bool behind finished must outlive the coroutine, which
// may go on after its race is lost.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool *finished = nullptr)
{
    co_await QCoro::sleepFor(delay);
    if (finished)
        *finished = true;
    co_return value;
}

// Throws after a suspension rather than at the start, so the error is raised from the event loop
// and can reach the awaiter only through the task.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw UserFacingError(QStringLiteral("operation failed"));
}

mode_t modeOf(const QString &path)
{
    // Zeroed because the result of the call is not checked: a failed call then gives mode 0, which
    // matches none of the expected modes. With lstat a symlink shows its own mode and not that of
    // its target.
    struct stat st
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class PlatformTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elidedGraphemesCutsWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // At most 4 characters shown whole; longer ones keep 2 and an ellipsis.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("exactly the limit") << u"abcd"_qs << u"abcd"_qs;
        QTest::newRow("one over") << u"abcde"_qs << u"ab\u2026"_qs;
        // Each e with U+0301 is two code units but one character, so these eight units are still
        // within the limit of four.
        QTest::newRow("combining accents count once")
            << u"e\u0301e\u0301e\u0301e\u0301"_qs << u"e\u0301e\u0301e\u0301e\u0301"_qs;
        // Three emoji tied by U+200D count as one character. With a, b, c and d that makes five,
        // one over the limit, so a and the whole group stay before the ellipsis.
        QTest::newRow("a joined emoji is never split")
            << u"a\U0001F468\u200D\U0001F469\u200D\U0001F467bcd"_qs
            << u"a\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026"_qs;
        // Long texts are read from their start in growing steps: clusters and flag pairs that
        // straddle a step's end count as in the whole text.
        const QString accented = u"e"_qs + QString(40, QChar(0x0301));
        // One cluster is an e and 40 accents, 41 code units. Five of them are 205 units but only
        // five characters, and the cut keeps two whole clusters, 82 units, plus the ellipsis.
        QTest::newRow("long clusters past the first step")
            << accented.repeated(5) << QString(accented.repeated(2) + QChar(0x2026));
        QTest::newRow("four long clusters are whole") << accented.repeated(4) << accented.repeated(4);
        // A flag is a pair of regional indicators, and the pairs are counted from the start of the
        // run. Counting afresh from the middle of a pair would join halves of neighbouring flags.
        QTest::newRow("flags pair up across steps")
            << QString(u"\U0001F1EB\U0001F1F7"_qs).repeated(40)
            << QString(u"\U0001F1EB\U0001F1F7"_qs.repeated(2) + QChar(0x2026));
        // The first five characters settle the result: there are more than four, so two are kept,
        // however long the rest is.
        QTest::newRow("a megabyte") << QString(1 << 20, u'x') << u"xx\u2026"_qs;
    }

    void elidedGraphemesCutsWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(elidedGraphemes(text, 4, 2), expected);
    }

    void blanksAreTabsAndSpaceSeparatorsNeverLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("withoutBlanks");
        QTest::addColumn<QString>("withoutSpacesAndTabs");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << QString() << QString() << QString() << true;
        QTest::newRow("spaces and tabs only") << u" \t \t"_qs << QString() << QString() << true;
        QTest::newRow("inner blanks stay")
            << u" a \t b\t"_qs << u"a \t b"_qs << u"a \t b"_qs << false;
        // The two trimmers part ways here: one removes U+00A0 at the ends, the other takes off
        // only plain spaces and tabs and leaves this text as it was.
        QTest::newRow("no-break space")
            << u"\u00A0 42 \u00A0"_qs << u"42"_qs << u"\u00A0 42 \u00A0"_qs << false;
        QTest::newRow("ideographic space only")
            << u"\u3000\u3000"_qs << QString() << u"\u3000\u3000"_qs << true;
        QTest::newRow("en and thin spaces")
            << u"\u2002x\u2009"_qs << u"x"_qs << u"\u2002x\u2009"_qs << false;
        // A line break stops the trimming from either side, so the blanks outside the breaks go
        // and the breaks stay.
        QTest::newRow("line breaks stay at both ends")
            << u" \t\nSELECT 1\r\n\t "_qs << u"\nSELECT 1\r\n"_qs << u"\nSELECT 1\r\n"_qs << false;
        QTest::newRow("a lone line feed is no blank") << u"\n"_qs << u"\n"_qs << u"\n"_qs << false;
        QTest::newRow("line and paragraph separators stay")
            << u"\u2028a\u2029"_qs << u"\u2028a\u2029"_qs << u"\u2028a\u2029"_qs << false;
        QTest::newRow("vertical tab, form feed and next line stay")
            << u"\u000B\u000C\u0085"_qs << u"\u000B\u000C\u0085"_qs << u"\u000B\u000C\u0085"_qs
            << false;
        // Despite its name, U+200B is a format character in Unicode and not a space separator, so
        // it survives both trimmers and makes the text count as not blank.
        QTest::newRow("zero-width space is no blank")
            << u" \u200B "_qs << u"\u200B"_qs << u"\u200B"_qs << false;
    }

    void blanksAreTabsAndSpaceSeparatorsNeverLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, withoutBlanks);
        QFETCH(QString, withoutSpacesAndTabs);
        QFETCH(bool, blank);
        QCOMPARE(trimmedOfBlanks(text), withoutBlanks);
        // The view overload is held to the same expectation as the string one, so the two can't
        // drift apart.
        QCOMPARE(trimmedOfBlanks(QStringView(text)).toString(), withoutBlanks);
        QCOMPARE(trimmedOfSpacesAndTabs(text), withoutSpacesAndTabs);
        QCOMPARE(trimmedOfSpacesAndTabs(QStringView(text)).toString(), withoutSpacesAndTabs);
        QCOMPARE(isBlankText(text), blank);
    }

    void strictDecimalIntegerTakesASignAndDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << u"0"_qs << true << qint64(0);
        QTest::newRow("plain") << u"42"_qs << true << qint64(42);
        QTest::newRow("plus sign") << u"+5"_qs << true << qint64(5);
        QTest::newRow("minus zero") << u"-0"_qs << true << qint64(0);
        QTest::newRow("negative") << u"-17"_qs << true << qint64(-17);
        // A leading zero does not switch to octal: 0010 is ten, not eight.
        QTest::newRow("leading zeros are decimal") << u"0010"_qs << true << qint64(10);
        QTest::newRow("largest") << u"9223372036854775807"_qs << true
                                 << std::numeric_limits<qint64>::max();
        // This value has no positive counterpart in qint64, so reading the digits as a positive
        // number and negating afterwards would overflow.
        QTest::newRow("smallest") << u"-9223372036854775808"_qs << true
                                  << std::numeric_limits<qint64>::min();
        QTest::newRow("one past the largest") << u"9223372036854775808"_qs << false << qint64(0);
        QTest::newRow("one past the smallest") << u"-9223372036854775809"_qs << false << qint64(0);
        // The length alone doesn't make a number too large: this has more digits than the largest
        // value, yet it is 1.
        QTest::newRow("far too long") << u"000000000000000000000000001"_qs << true << qint64(1);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("sign alone") << u"-"_qs << false << qint64(0);
        QTest::newRow("two signs") << u"+-1"_qs << false << qint64(0);
        QTest::newRow("leading space") << u" 5"_qs << false << qint64(0);
        QTest::newRow("trailing tab") << u"5\t"_qs << false << qint64(0);
        QTest::newRow("no-break space") << u"5\u00A0"_qs << false << qint64(0);
        QTest::newRow("group separator") << u"1,000"_qs << false << qint64(0);
        QTest::newRow("fraction") << u"1.0"_qs << false << qint64(0);
        QTest::newRow("exponent") << u"1e3"_qs << false << qint64(0);
        QTest::newRow("hexadecimal") << u"0x10"_qs << false << qint64(0);
        // QChar::isDigit() accepts this character and the full-width one below, so digits have to
        // be compared with 0 to 9 themselves.
        QTest::newRow("Arabic-Indic digit") << u"\u0663"_qs << false << qint64(0);
        QTest::newRow("full-width digit") << u"\uFF15"_qs << false << qint64(0);
    }

    void strictDecimalIntegerTakesASignAndDigitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const std::optional<qint64> parsed = strictDecimalInteger(text);
        QCOMPARE(parsed.has_value(), valid);
        // In rows marked invalid the 0 is only filler, and an empty optional must not be
        // dereferenced.
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void cancellationRunsCallbacksOnceAndLateRegistrationsAtOnce()
    {
        CancellationToken token;
        int calls = 0;
        token.onCancel([&] { ++calls; });
        // Copies share one state: cancelling the copy also cancels the original, and the second
        // cancel() finds the callbacks already run, so calls stays at 1.
        const CancellationToken copy = token;
        copy.cancel();
        token.cancel();
        QCOMPARE(calls, 1);
        QVERIFY(token.isCancelled());
        // Registered after the cancellation, the callback runs before onCancel returns and takes
        // calls from 1 to 2. Whatever a callback uses must therefore be ready before it is
        // registered.
        token.onCancel([&] { ++calls; });
        QCOMPARE(calls, 2);
        QVERIFY_THROWS_EXCEPTION(CancelledError, token.throwIfCancelled());
    }

    void cancellationRegistrationIsRemovedWithItsScope()
    {
        CancellationToken token;
        int calls = 0;
        {
            // The registration ends with this block and takes its callback with it, so the
            // cancel() below reaches nothing. That is what lets a callback refer to locals of its
            // scope.
            CancellationRegistration registration(token, [&] { ++calls; });
        }
        token.cancel();
        QCOMPARE(calls, 0);
    }

    void serialQueueRunsJobsInOrderOnItsOwnThread()
    {
        SerialQueue queue(QStringLiteral("vantorel.test"));
        QVector<int> order;
        QMutex mutex;
        QList<QFuture<void>> futures;
        for (int i = 0; i < 50; ++i) {
            // The index is captured by value because a job may run after the loop has moved on.
            // The order, the mutex and the queue are captured by reference and must outlive the
            // jobs.
            futures.append(queue.submit([&, i] {
                QMutexLocker lock(&mutex);
                order.append(i);
            }));
        }
        // Asked from inside a job, isCurrent() must be true; the same question asked from the
        // test's own thread further down must give false.
        const bool onQueue = queue.submit([&] { return queue.isCurrent(); }).result();
        for (auto &f : futures)
            f.waitForFinished();
        QVERIFY(onQueue);
        QVERIFY(!queue.isCurrent());
        // Holds 0 to 49, so a job that was lost, repeated or run out of turn shows up as a
        // difference.
        QVector<int> expected(50);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
        const QString threadName
            = queue.submit([] { return QThread::currentThread()->objectName(); }).result();
        QCOMPARE(threadName, QStringLiteral("vantorel.test"));
    }

    void serialQueueRethrowsJobErrorsToTheAwaiter()
    {
        SerialQueue queue(QStringLiteral("vantorel.test"));
        // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
        // named variable that lives until waitFor returns.
        auto task = [&]() -> QCoro::Task<QString> {
            try {
                // The job throws on the queue's thread, so the error has to be kept in the future
                // and thrown again at the co_await. The return type is spelled out because a body
                // that only throws would be deduced as void, which is the case tested further
                // down.
                co_await queue.submit(
                    []() -> int { throw UserFacingError(QStringLiteral("boom")); });
            } catch (const UserFacingError &e) {
                co_return e.message();
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(task()), QStringLiteral("boom"));
        // A void job's error reaches the awaiter too.
        auto voidTask = [&]() -> QCoro::Task<bool> {
            try {
                co_await queue.submit([] { throw UserFacingError(QStringLiteral("void")); });
            } catch (const UserFacingError &) {
                co_return true;
            }
            co_return false;
        };
        QVERIFY(QCoro::waitFor(voidTask()));
    }

    void destroyingTheQueueFinishesTheRunningJobAndCancelsTheRest()
    {
        std::atomic<bool> started {false};
        std::atomic<bool> release {false};
        std::atomic<int> ran {0};
        QFuture<int> running;
        QList<QFuture<int>> pending;
        // An optional lets the test destroy the queue at a chosen moment with reset(), while the
        // futures live on and can be looked at afterwards.
        std::optional<SerialQueue> queue;
        queue.emplace(QStringLiteral("vantorel.test"));
        // Keeps the queue's thread busy until release is set, so the five jobs submitted next are
        // certain to be still waiting. Being the first to count, this job returns 1.
        running = queue->submit([&] {
            started = true;
            while (!release.load())
                QThread::msleep(1);
            return ++ran;
        });
        for (int i = 0; i < 5; ++i)
            pending.append(queue->submit([&] { return ++ran; }));
        // Without this wait the queue could be destroyed before the first job had begun, and that
        // job might then be cancelled like the others.
        while (!started.load())
            QThread::msleep(1);
        // The reset() below blocks this thread, so another one has to let the job go. Setting
        // release here beforehand would give the waiting jobs a chance to run; the 20 ms leave
        // reset() time to begin.
        std::unique_ptr<QThread> releaser(QThread::create([&] {
            QThread::msleep(20);
            release = true;
        }));
        releaser->start();
        // Blocks until the running job returns, then fails the others as cancelled.
        queue.reset();
        releaser->wait();
        QCOMPARE(running.result(), 1);
        QCOMPARE(ran.load(), 1);
        for (auto &f : pending) {
            // Checked before result(), which would block for good on a future that was never
            // finished. A cancelled job has to complete its future with an error, or its awaiter
            // would hang.
            QVERIFY(f.isFinished());
            QVERIFY_THROWS_EXCEPTION(CancelledError, f.result());
        }
    }

    void backgroundWorkReportsItsOwnErrors()
    {
        auto task = []() -> QCoro::Task<QString> {
            // The first call gives 42 and the second throws, so the text "42 disk full" shows that
            // both a result and an error came back from the background.
            const int value = co_await runInBackground([] { return 41 + 1; });
            try {
                co_await runInBackground(
                    [] { throw UserFacingError(QStringLiteral("disk full")); });
            } catch (const UserFacingError &e) {
                co_return QString::number(value) + QLatin1Char(' ') + e.message();
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(task()), QStringLiteral("42 disk full"));
    }

    void raceReturnsTheOperationWhenItWins()
    {
        CancellationToken loser;
        // The operation takes 5 ms against a limit of 2 s, so it wins by a wide margin. The token
        // is cancelled on a timeout only and must stay untouched here.
        const int value = QCoro::waitFor(raceWithTimeout(valueAfter(5ms, 7), 2s, loser));
        QCOMPARE(value, 7);
        QVERIFY(!loser.isCancelled());
    }

    void raceThrowsTheTimeoutAndDropsTheLateResult()
    {
        CancellationToken loser;
        // Written by the abandoned coroutine after the race is over, so it must live until the
        // last check of this test has seen it set.
        bool lateFinished = false;
        bool timedOut = false;
        auto race = [&]() -> QCoro::Task<> {
            try {
                // The limit of 10 ms passes long before the operation's 150 ms. The function
                // passed in builds the error to throw, which is why its own message is expected
                // below.
                co_await raceWithTimeout(
                    valueAfter(150ms, 7, &lateFinished), 10ms,
                    [] { return TimeoutError(QStringLiteral("too slow")); }, loser);
            } catch (const TimeoutError &e) {
                timedOut = e.message() == QStringLiteral("too slow");
            }
        };
        QCoro::waitFor(race());
        QVERIFY(timedOut);
        QVERIFY(loser.isCancelled());
        // The race has to return at the timeout and not wait for the operation. The check counts
        // on being reached before the 150 ms are over.
        QVERIFY(!lateFinished);
        // The loser keeps running on its own and finishes without disturbing anyone.
        QTRY_VERIFY(lateFinished);
    }

    void raceForwardsTheOperationError()
    {
        auto race = [&]() -> QCoro::Task<QString> {
            try {
                // This form takes neither a token nor an error function. The operation fails after
                // 5 ms, and its own error has to come through instead of a timeout.
                co_await raceWithTimeout(failAfter(5ms), 2s);
            } catch (const UserFacingError &e) {
                co_return e.message();
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(race()), QStringLiteral("operation failed"));
    }

    void userDefaultsTellAbsentFromFalseAndZero()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        {
            UserDefaults defaults(path);
            // An absent key gives an empty optional, which is what sets it apart from a stored
            // false. With a second argument, as on the next line, that value is the answer for an
            // absent key.
            QVERIFY(!defaults.boolValue(QStringLiteral("updates.beta")).has_value());
            QVERIFY(defaults.boolValue(QStringLiteral("updates.beta"), true));
            QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
            defaults.setValue(QStringLiteral("updates.beta"), false);
            defaults.setValue(QStringLiteral("usage.counters.queries"), 0);
            defaults.setValue(QStringLiteral("shortcut.refresh"), QStringLiteral("cmd+r"));
            QCOMPARE(changed.count(), 3);
            QCOMPARE(changed.first().first().toString(), QStringLiteral("updates.beta"));
            // Writes the values out before a second object reads the same path, so false and 0
            // must survive as stored values and not turn into absent ones.
            defaults.sync();
        }
        UserDefaults reread(path);
        QCOMPARE(reread.boolValue(QStringLiteral("updates.beta")), std::optional<bool>(false));
        QCOMPARE(reread.integerValue(QStringLiteral("usage.counters.queries")),
                 std::optional<qint64>(0));
        QCOMPARE(reread.stringValue(QStringLiteral("shortcut.refresh")),
                 std::optional<QString>(QStringLiteral("cmd+r")));
        QCOMPARE(reread.keysWithPrefix(QStringLiteral("usage.counters.")),
                 QStringList {QStringLiteral("usage.counters.queries")});
        // Text that is no integer gives an empty optional rather than 0, which a caller could take
        // for a real count.
        reread.setValue(QStringLiteral("usage.counters.queries"), QStringLiteral("many"));
        QVERIFY(!reread.integerValue(QStringLiteral("usage.counters.queries")).has_value());
        reread.remove(QStringLiteral("updates.beta"));
        QVERIFY(!reread.contains(QStringLiteral("updates.beta")));
    }

    // A settings folder that can't be written loses every change at quit: the first write
    // that fails says so, once, with the folder; a good folder says nothing.
    void aSettingsFolderThatCannotBeWrittenIsReportedOnce()
    {
        QTemporaryDir dir;
        // A plain file sits where the parent folder should be, so creating config/Vantorel must
        // fail. This works for root too, whom permission bits would not stop.
        QFile blocker(dir.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = dir.filePath(QStringLiteral("config/Vantorel"));
        UserDefaults broken(folder + QStringLiteral("/Vantorel.ini"));
        QSignalSpy failed(&broken, &UserDefaults::writeFailed);
        broken.setValue(QStringLiteral("onboarding.completed"), true);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), folder);
        broken.setValue(QStringLiteral("workspace.showConsole"), true);
        broken.remove(QStringLiteral("onboarding.completed"));
        // A signal that must not come can't be waited for, so the event loop gets 50 ms to deliver
        // one before the count is read again.
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);

        // The folder good doesn't exist yet, so the first write has to create it and still report
        // nothing.
        UserDefaults fine(dir.filePath(QStringLiteral("good/Vantorel.ini")));
        QSignalSpy fineFailed(&fine, &UserDefaults::writeFailed);
        fine.setValue(QStringLiteral("onboarding.completed"), true);
        QTest::qWait(50);
        QCOMPARE(fineFailed.size(), 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("good/Vantorel.ini"))));
    }

    // A run of changes is not written turn after turn (each write waits for the disk), yet
    // every change reaches the file: after the pause, or when the defaults go away.
    void aRunOfChangesIsWrittenAtMostOnceASecondAndNeverLost()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Vantorel.ini"));
        // The file's own text: QSettings objects in one process share what is unwritten.
        const auto stored = [&path](const QString &key) {
            // Gives -1 for a missing file as well as a missing key, which no value set in this
            // test equals. The prefix includes the equals sign, so a longer key that starts the
            // same way does not match.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return -1;
            const QByteArray prefix = key.toUtf8() + '=';
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.trimmed().startsWith(prefix))
                    return line.trimmed().mid(prefix.size()).toInt();
            return -1;
        };
        {
            UserDefaults defaults(path);
            defaults.setValue(QStringLiteral("usage.counters.queries"), 1);
            // The first change goes out without the pause. The clock starts only once that write
            // is seen in the file, because the pause before the value 2 counts from there.
            QTRY_COMPARE(stored(QStringLiteral("usage.counters.queries")), 1);
            QElapsedTimer sinceWrite;
            sinceWrite.start();
            defaults.setValue(QStringLiteral("usage.counters.queries"), 2);
            QTest::qWait(100);
            // Only while the second since the write has surely not passed on a loaded machine.
            if (sinceWrite.elapsed() < 500)
                QCOMPARE(stored(QStringLiteral("usage.counters.queries")), 1);
            QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("usage.counters.queries")), 2, 3000);
            // Set soon after the value 2 was written, so the pause is still running when the block
            // ends. The 3 can then reach the file only as the defaults are destroyed.
            defaults.setValue(QStringLiteral("usage.counters.queries"), 3);
            QTest::qWait(20);
        }
        QCOMPARE(stored(QStringLiteral("usage.counters.queries")), 3);
    }

    // The file is written by a worker: while another holder keeps the settings file locked
    // (or the disk is slow), changes and reads go on from memory, and reach the file once
    // the lock is let go, each key as it was last left, removals included.
    void aSettingsFileHeldLockedHoldsNoChangeNorRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Vantorel.ini"));
        // Returns the file's key=value lines in their order; a section header holds no equals sign
        // and is left out.
        const auto stored = [&path] {
            QStringList lines;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    if (line.contains('='))
                        lines.append(QString::fromUtf8(line.trimmed()));
            return lines;
        };
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("a"), 1);
        defaults.setValue(QStringLiteral("b"), 1);
        // Both keys must be in the file before the lock is taken, since the later checks compare
        // the file with exactly this state.
        defaults.sync();
        QCOMPARE(stored(), (QStringList {QStringLiteral("a=1"), QStringLiteral("b=1")}));

        // QSettings guards its file with a lock file of this name, so holding it keeps a write
        // waiting just as another process would.
        QLockFile held(path + QStringLiteral(".lock"));
        QVERIFY(held.tryLock());
        // The same keys change more than once, and only the last state of each may count: a is
        // removed and then set to 2, c is set and then removed, b just goes. Replaying removals
        // after the sets would lose a.
        defaults.remove(QStringLiteral("a"));
        defaults.setValue(QStringLiteral("a"), 2);
        defaults.setValue(QStringLiteral("c"), 1);
        defaults.remove(QStringLiteral("c"));
        defaults.remove(QStringLiteral("b"));
        // The turns in which the write is started and waits for the lock.
        QTest::qWait(100);
        // Arrives while a write is already waiting for the lock, so it must show up in reads at
        // once and must not be forgotten when that earlier write completes.
        defaults.setValue(QStringLiteral("d"), 1);
        QTest::qWait(20);
        QCOMPARE(defaults.integerValue(QStringLiteral("a")), std::optional<qint64>(2));
        QVERIFY(!defaults.contains(QStringLiteral("b")));
        QCOMPARE(defaults.keysWithPrefix(QString()),
                 (QStringList {QStringLiteral("a"), QStringLiteral("d")}));
        // The file still holds the state from before the lock, while the reads above already give
        // the new one.
        QCOMPARE(stored(), (QStringList {QStringLiteral("a=1"), QStringLiteral("b=1")}));

        // The lock has to go first, because the write that sync() brings to its end can't get at
        // the file while it is held.
        held.unlock();
        defaults.sync();
        QCOMPARE(stored(), (QStringList {QStringLiteral("a=2"), QStringLiteral("d=1")}));
    }

    void standardDefaultsLiveUnderTheIsolatedHome()
    {
        UserDefaults::standard().setValue(QStringLiteral("workspace.showConsole"), true);
        // Writes are put off, so without sync() the file might not exist yet when the next line
        // looks for it.
        UserDefaults::standard().sync();
        QVERIFY(
            QFile::exists(test::isolatedHome() + QStringLiteral("/.config/Vantorel/Vantorel.ini")));
    }

    void appPathsUseVantorelFoldersAndPrivateCaches()
    {
        const QString home = test::isolatedHome();
        QCOMPARE(AppPaths::applicationSupportDirectory(),
                 home + QStringLiteral("/.local/share/Vantorel"));
        const QString caches = AppPaths::cachesDirectory();
        QCOMPARE(caches, home + QStringLiteral("/.cache/Vantorel"));
        // The mode is read from the disk, so cachesDirectory() must have created the folder by the
        // time it returns its path, open to the owner alone.
        QCOMPARE(modeOf(caches), mode_t(0700));
    }

    void cachesFallBackToAPrivateTemporaryFolder()
    {
        QTemporaryDir dir;
        const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
        // A plain file used as the cache root makes it impossible to create a folder below it,
        // which forces the fallback.
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        AppPaths::setRootsForTesting(test::isolatedHome() + QStringLiteral("/.local/share"),
                                     blocked);
        const QString caches = AppPaths::cachesDirectory();
        // The roots apply to the whole process and are restored before the first check: a failing
        // QVERIFY leaves the test at once and would leave later tests with the blocked root.
        AppPaths::setRootsForTesting(test::isolatedHome() + QStringLiteral("/.local/share"),
                                     test::isolatedHome() + QStringLiteral("/.cache"));
        QVERIFY(caches.startsWith(AppPaths::temporaryDirectory()));
        QCOMPARE(modeOf(AppPaths::temporaryDirectory()), mode_t(0700));
        QCOMPARE(modeOf(caches), mode_t(0700));
    }

    void privateDirectoryRefusesASymlink()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(target));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        // The link leads to a real folder, so a check that follows links would accept it. The
        // refusal shows that the link itself is looked at.
        QVERIFY(!PrivateFiles::ensurePrivateDirectory(link));
        // The missing parents a and a/b are created on the way; the mode is checked on the last
        // folder only.
        QVERIFY(PrivateFiles::ensurePrivateDirectory(dir.filePath(QStringLiteral("a/b/c"))));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a/b/c"))), mode_t(0700));
    }

    void atomicWritesArePrivateAndReplaceWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.bin"));
        QVERIFY(PrivateFiles::writeFileAtomically(path, QByteArray("first")));
        QCOMPARE(modeOf(path), mode_t(0600));
        QVERIFY(PrivateFiles::writeFileAtomically(path, QByteArray("second")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second"));
        // Hidden files are counted too, so a single entry means that no temporary file is left
        // beside the finished one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QString error;
        // The parent folder is absent and is not created, so the write fails and has to fill in
        // the error text.
        QVERIFY(!PrivateFiles::writeFileAtomically(dir.filePath(QStringLiteral("missing/x")),
                                                   QByteArray("x"), &error));
        QVERIFY(!error.isEmpty());
    }

    void streamedAtomicWritesLeaveNothingWhenStopped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.bin"));
        QVERIFY(PrivateFiles::writeFileAtomically(path, QByteArray("old")));
        // The producer is handed a function to write each piece with. The && stops at the first
        // failed piece and returns that failure, so that a file with a gap is not taken as
        // complete.
        const auto pieces = [](const PrivateFiles::FileChunkWriter &write) {
            return write("one ") && write("two");
        };
        QVERIFY(PrivateFiles::writeFileAtomically(path, pieces));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("one two"));
        // Closed so that the later open() looks the path up again and reads whatever file then
        // bears the name, not the one opened before.
        f.close();

        // A producer that gives up, or throws half-way, leaves the old file and no temporary.
        QString error;
        QVERIFY(!PrivateFiles::writeFileAtomically(
            path,
            [](const PrivateFiles::FileChunkWriter &write) {
                // Some data has been handed over by now, so returning false must discard it and
                // not put a partial file in place.
                write("half");
                return false;
            },
            &error));
        QVERIFY(!error.isEmpty());
        // The exception has to pass through to the caller, yet the temporary file must still be
        // cleaned up on the way.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 PrivateFiles::writeFileAtomically(
                                     path, [](const PrivateFiles::FileChunkWriter &write) -> bool {
                                         write("half");
                                         throw std::runtime_error("stopped");
                                     }));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("one two"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("file.bin")});
    }

    void removalNeverFollowsSymlinks()
    {
        QTemporaryDir dir;
        const QString keep = dir.filePath(QStringLiteral("keep.txt"));
        QVERIFY(PrivateFiles::writeFileAtomically(keep, QByteArray("keep")));
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
        // One link leads to a file outside the tree and the other, dirlink, back to the folder
        // that holds the tree. Following dirlink would delete keep.txt as well, so links have to
        // be removed themselves and never entered.
        QVERIFY(QFile::link(keep, tree + QStringLiteral("/sub/link")));
        QVERIFY(QFile::link(dir.path(), tree + QStringLiteral("/dirlink")));
        QVERIFY(PrivateFiles::removeTreeNoFollow(tree));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(QFile::exists(keep));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(keep, link));
        // Removes the link alone; its target must still be there afterwards.
        QVERIFY(PrivateFiles::removeFileNoFollow(link));
        QVERIFY(QFile::exists(keep));
    }

    void notificationsCarryTheirNameAndPayload()
    {
        // The spy has to be connected before post(), and its count is read without running the
        // event loop, so posting must emit the signal directly. The notifications object is shared
        // by the whole process.
        QSignalSpy spy(&AppNotifications::instance(), &AppNotifications::posted);
        AppNotifications::instance().post(QStringLiteral("workspaceSelectTab"),
                                          {{QStringLiteral("index"), 3}});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("workspaceSelectTab"));
        QCOMPARE(spy.first().at(1).toMap().value(QStringLiteral("index")).toInt(), 3);
    }

    void userFacingMessagesFallBackForInternalErrors()
    {
        QCOMPARE(
            userFacingMessage(std::make_exception_ptr(UserFacingError(QStringLiteral("shown"))),
                              QStringLiteral("fallback")),
            QStringLiteral("shown"));
        // An ordinary exception's text is meant for developers, so the caller's fallback is shown
        // in its place and "internal" must not appear.
        QCOMPARE(userFacingMessage(std::make_exception_ptr(std::runtime_error("internal")),
                                   QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
    }
};

VANTOREL_TEST_MAIN(PlatformTest)
#include "tst_platform.moc"
