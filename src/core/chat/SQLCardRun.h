#pragma once

#include "core/ai/ChatStore.h"
#include "core/ai/SQLProposal.h"
#include "core/workspace/WorkspaceState.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <memory>

namespace vantorel {

// Whether a card may run the statement without asking first: it begins with SELECT, WITH,
// EXPLAIN, SHOW, VALUES or TABLE (any case, after leading white space; a leading comment
// asks) and the lexical read-only check holds, so a second statement, a data-changing CTE,
// EXPLAIN ANALYZE of a write, SELECT ... INTO or FOR UPDATE ask too.
bool looksReadOnly(QStringView sql);

// What a SQL card in a chat transcript decides and does for its statement: when it runs, the
// question before a write, the run on the workspace's session, Cancel, and which outcome goes
// back to the chat. The run belongs to the proposal (its runTask), not to the card: a card
// rebuilt or closed mid-run leaves it running, and only the proposal's current run writes
// into it. Main thread only.
class SQLCardRun : public QObject
{
    Q_OBJECT
public:
    struct Inputs
    {
        std::shared_ptr<SQLProposal> proposal;
        // Weakly: a workspace closed mid-run leaves the run nothing to report to.
        std::weak_ptr<WorkspaceState> state;
        // An assistant answer's SQL block.
        bool proposed = false;
        // The newest proposal of the transcript.
        bool isLatest = false;
        // A statement the user typed in a composer's SQL mode.
        bool manual = false;
        // In the narrow assistant pane: fewer rows shown.
        bool compact = false;
    };

    // The run button of an assistant proposal waiting for a click.
    struct RunRow
    {
        bool shown = false;
        bool prominent = false;
        QString symbol;
        QString title;
        // The Ctrl+Return hint is shown and the shortcut answers.
        bool shortcut = false;
        bool enabled = false;
    };

    static constexpr qint64 kCompactRows = 10;
    static constexpr qint64 kFullRows = 50;
    static inline const QString kReadOnlyRefusal
        = QStringLiteral("This connection is read-only; the statement was not run.");
    static inline const QString kNotAutomatic
        = QStringLiteral("This statement may change data, so it doesn't run by itself.");
    static inline const QString kConfirmTitle = QStringLiteral("Run a write statement?");
    static inline const QString kConfirmMessage
        = QStringLiteral("This statement may modify data on a writable connection.");
    static inline const QString kConfirmButton = QStringLiteral("Run anyway");

    explicit SQLCardRun(Inputs inputs, QObject *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    const std::shared_ptr<SQLProposal> &proposal() const { return m_inputs.proposal; }
    // The transcript moves the newest mark as answers arrive.
    void setIsLatest(bool latest);

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    // The trimmed draft differs from the trimmed statement.
    bool isEdited() const;
    // The trimmed draft is not empty and nothing runs.
    bool canRunDraft() const;
    // Laid out as approval mode: auto-run is off, or an outside agent's statement waits for
    // its click whatever the switch says.
    bool waitsForClick() const;
    RunRow runRow() const;
    // A write confirmation is waiting for answerWriteConfirmation.
    bool confirmWrite() const { return m_confirmWrite; }

    // The card came on screen for the first time: fills an empty draft, then starts the
    // statement by itself when its kind and the switches say so, once per proposal.
    void cameOnScreen();
    // Runs the statement, asking first when it may write on a writable connection.
    void runTapped();
    // Runs the statement now, as clicked.
    void startRun();
    // Makes the trimmed draft the statement and runs it; a blank draft does nothing.
    void runDraft();
    // Stops the running statement, on the server too when it reported its backend id.
    void cancelRun();
    // The write confirmation's answer: true for "Run anyway".
    void answerWriteConfirmation(bool runAnyway);

Q_SIGNALS:
    // Anything the card's rows show changed: the proposal, a switch, the draft, the mark.
    void changed();
    void draftChanged();
    // A write confirmation is asked for; the view presents it and answers.
    void writeConfirmationRequested();

private:
    void tap(ChatStore::RunCause cause);
    void start(ChatStore::RunCause cause);
    bool mayWrite(ChatStore::RunCause cause) const;
    WorkspaceStatePtr state() const { return m_inputs.state.lock(); }

    Inputs m_inputs;
    QString m_draft;
    bool m_confirmWrite = false;
};

} // namespace vantorel
