/*
 * Runs scripted edits through EditedText and checks two things: that the text comes out right, and
 * that strings it gave out earlier are not changed by later edits. The data-driven test crosses
 * edit lists with ways of holding on to results, using applied() on a plain QString as the
 * reference. The other two tests fix the holder's behaviour by hand: one sets a new text between
 * edits, the other compares buffer addresses. What is still held when replace() runs matters
 * throughout, so the order of edit, comparison and reassignment is part of each test.
 */
#include "core/editor/EditedText.h"

#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

namespace {

// One replacement, counted in UTF-16 units as QString does, so a position may fall inside a
// surrogate pair. Values may lie out of range on purpose; applied() clamps them.
struct Edit
{
    qsizetype at = 0;
    qsizetype removed = 0;
    QString inserted;
};

// Who keeps the texts handed out: nobody, a host that keeps the latest (as the tab's model
// does), one told only after a run of changes (as after a comment toggle), or one that keeps
// every version.
enum class Holders { none, latest, everyFifth, all };

// The position is clamped first, and the removal then to what is left after it. With 1980 units,
// {5000, 0, "end"} appends at 1980, while {-3, 2, "<"} starts at 0 and still removes two units.
QString applied(QString text, const Edit &edit)
{
    const qsizetype at = std::clamp<qsizetype>(edit.at, 0, text.size());
    return text.replace(at, std::clamp<qsizetype>(edit.removed, 0, text.size() - at),
                        edit.inserted);
}

QList<Edit> typed(qsizetype at, const QString &keys)
{
    QList<Edit> edits;
    for (qsizetype i = 0; i < keys.size(); ++i)
        edits.append({at + i, 0, keys.mid(i, 1)});
    return edits;
}

// The caret starts at from and each step removes the unit before it: backspaced(13, 6) removes at
// 12 down to 7, leaving the caret at 7.
QList<Edit> backspaced(qsizetype from, int count)
{
    QList<Edit> edits;
    for (int i = 0; i < count; ++i)
        edits.append({from - 1 - i, 1, {}});
    return edits;
}

// The adjacent literals join before repeated() applies, so both lines repeat: 99 units, 20 times,
// 1980 in all. The emoji takes two units.
const QString kScript = u"SELECT id, \"Näme\" FROM orders WHERE city = 'Zürich';\n"
                        u"UPDATE items SET note = '日本 😀' WHERE id = 1;\n"_s.repeated(20);

} // namespace

Q_DECLARE_METATYPE(QList<Edit>)
Q_DECLARE_METATYPE(Holders)

class EditedTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsEveryEdit_data()
    {
        QTest::addColumn<QList<Edit>>("edits");
        QTest::addColumn<Holders>("holders");
        const QList<Edit> twoPlaces {{0, 0, u"a"_s},   {500, 0, u"b"_s}, {1, 0, u"c"_s},
                                     {502, 0, u"d"_s}, {2, 3, u"e"_s},   {400, 10, {}}};
        // The positions wrap below 1500, inside the script, while removals cycle through 0, 1 and
        // 2 units and insertions alternate between two units and one.
        QList<Edit> farApart;
        for (int i = 0; i < 40; ++i)
            farApart.append({(i * 97) % 1500, i % 3, i % 2 ? u"x"_s : u"😀"_s});
        // Typing leaves the caret at 13; six backspaces take the three typed units and then three
        // of the script's, so typing resumes at 7.
        const QList<Edit> typedThenBackspacedPast
            = typed(10, u"abc"_s) + backspaced(13, 6) + typed(7, u"de"_s);
        const QList<Edit> forwardDeletes {{5, 1, {}}, {5, 1, {}}, {5, 2, {}}, {5, 0, u"z"_s}};
        // The typed word covers 20 to 23, so removing eight units from 18 takes two script units
        // on either side of it as well.
        const QList<Edit> replacedOverTyped
            = typed(20, u"abcd"_s) + QList<Edit> {{18, 8, u"XY"_s}, {19, 1, {}}, {20, 0, u"!"_s}};
        const QList<Edit> replacedInsideTyped
            = typed(30, u"abcdef"_s) + QList<Edit> {{32, 2, u"Q"_s}, {31, 0, u"é"_s}};
        const QList<Edit> beyondTheEnd {{5000, 0, u"end"_s},
                                        {-3, 2, u"<"_s},
                                        {kScript.size(), 50, u"!"_s},
                                        {0, 99999, u"all"_s}};
        // The large removal starts before the paste, so it takes three script units, q, r and all
        // but five of the pasted units.
        const QList<Edit> paste {{3, 0, u"p"_s.repeated(70 * 1024)},
                                 {4, 0, u"q"_s},
                                 {5, 0, u"r"_s},
                                 {0, 70 * 1024, {}},
                                 {1, 0, u"s"_s}};
        const struct
        {
            const char *name;
            QList<Edit> edits;
        } cases[] = {
            {"typing at the top", typed(0, u"select 2 as two; "_s)},
            {"typing at the end", typed(kScript.size(), u"SELECT 1"_s)},
            {"backspacing", backspaced(300, 12)},
            {"typing, then backspacing past the typed text, then typing", typedThenBackspacedPast},
            {"deleting forward", forwardDeletes},
            {"a selection replaced over a typed word", replacedOverTyped},
            {"a replacement inside a typed word", replacedInsideTyped},
            {"edits at two places in turn", twoPlaces},
            {"many edits far apart", farApart},
            {"positions beyond the text", beyondTheEnd},
            {"a long paste, then typing", paste},
        };
        const struct
        {
            const char *name;
            Holders holders;
        } holders[] = {
            {"nobody holds", Holders::none},
            {"the host holds the latest", Holders::latest},
            {"the host holds every fifth", Holders::everyFifth},
            {"the host holds every version", Holders::all},
        };
        for (const auto &edits : cases) {
            for (const auto &holder : holders)
                QTest::addRow("%s, %s", edits.name, holder.name) << edits.edits << holder.holders;
        }
    }

    // After every edit the text is the one the edits make, and every version handed out
    // earlier still reads as it did.
    void followsEveryEdit()
    {
        QFETCH(QList<Edit>, edits);
        QFETCH(Holders, holders);
        EditedText edited(kScript);
        QString expected = kScript;
        QString latest;
        QString latestCopy;
        QList<QString> handedOut;
        QStringList handedOutCopies;
        for (qsizetype step = 0; step < edits.size(); ++step) {
            edited.replace(edits[step].at, edits[step].removed, edits[step].inserted);
            expected = applied(expected, edits[step]);
            QVERIFY2(edited.text() == expected, qPrintable(u"step %1"_s.arg(step)));
            // Compared before latest is reassigned, so this edit ran while the previous version
            // was still held.
            QCOMPARE(latest, latestCopy);
            if (holders == Holders::latest || (holders == Holders::everyFifth && step % 5 == 4)) {
                latest = edited.text();
                // Built from pointer and size to force a deep copy; a plain assignment could share
                // a buffer and hide a stray write.
                latestCopy = QString(expected.constData(), expected.size());
            }
            if (holders == Holders::all) {
                handedOut.append(edited.text());
                handedOutCopies.append(QString(expected.constData(), expected.size()));
            }
        }
        // Both lists stay empty unless every version is kept, so the other rows pass here
        // trivially.
        QCOMPARE(handedOut, handedOutCopies);
    }

    // A text set anew starts over: the versions handed out before it are never written.
    void aTextSetAnewDropsTheSpare()
    {
        EditedText edited(kScript);
        QString held = edited.text();
        edited.replace(0, 0, u"a"_s);
        held = edited.text();
        // Shares its data with held, so this version stays referenced when held moves on to the
        // new text.
        const QString before = held;
        edited.assign(u"SELECT 1;"_s);
        held = edited.text();
        edited.replace(9, 0, u" SELECT 2;"_s);
        QCOMPARE(edited.text(), u"SELECT 1; SELECT 2;"_s);
        QCOMPARE(before, u"a"_s + kScript);
        QCOMPARE(held, u"SELECT 1;"_s);
    }

    // Typing into a long text whose host keeps the latest version moves units in the buffer
    // handed out two keys before instead of copying the text on every key.
    void typingReusesTheBufferTheHostLetGo()
    {
        const QString script = kScript.repeated(200);
        EditedText edited(script);
        QString held = edited.text();
        QList<const QChar *> buffers;
        QString expected = script;
        for (const Edit &edit : typed(3, u"select 2 as two; "_s) + backspaced(20, 4)) {
            edited.replace(edit.at, edit.removed, edit.inserted);
            expected = applied(expected, edit);
            // Reassigning only after the edit means the host holds one version during replace()
            // and lets it go afterwards.
            held = edited.text();
            // The address serves for identity only and is never read through; constData() does not
            // detach, so it is the shared buffer's own.
            buffers.append(held.constData());
        }
        QCOMPARE(held, expected);
        for (qsizetype i = 2; i < buffers.size(); ++i)
            QCOMPARE(buffers[i], buffers[i - 2]);
        // Without this, a single buffer used for every key would also satisfy the loop above.
        QVERIFY(buffers[0] != buffers[1]);
    }
};

QTEST_GUILESS_MAIN(EditedTextTest)
#include "tst_edited_text.moc"
