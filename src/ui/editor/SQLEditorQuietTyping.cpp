// The coordinator's following of typed keys with Scintilla's notices after each change held
// back.
#include "SQLEditor.h"

#include "EditorAccessibility.h"
#include "SQLLineHighlighter.h"
#include "SmartSQLTextView.h"

#include <utility>

namespace vantorel {

namespace {

using Base = QsciScintillaBase;

// Colours and underlines change by the thousand in a long script: Scintilla redraws for them
// itself, and nobody listens for their notices.
constexpr long kFollowedChanges
    = Base::SC_MODEVENTMASKALL & ~(Base::SC_MOD_CHANGESTYLE | Base::SC_MOD_CHANGEINDICATOR);
// Only the notices before a change: any other bit, how it was performed included, lets the
// notice after it through.
constexpr long kQuietChanges = Base::SC_MOD_BEFOREINSERT | Base::SC_MOD_BEFOREDELETE;

} // namespace

void SQLEditor::Coordinator::followChanges()
{
    send(Base::SCI_SETMODEVENTMASK, kFollowedChanges);
}

void SQLEditor::Coordinator::followTypingQuietly(const std::function<void()> &work)
{
    const bool loneCaret = send(Base::SCI_GETSELECTIONS) == 1 && send(Base::SCI_GETSELECTIONEMPTY)
        && !send(Base::SCI_GETOVERTYPE);
    if (!textView || heldEdits || !loneCaret || EditorAccessibility::isListened()) {
        work();
        return;
    }
    const long linesBefore = send(Base::SCI_GETLINECOUNT);
    heldEdits.emplace();
    send(Base::SCI_SETMODEVENTMASK, kQuietChanges);
    work();
    followChanges();
    const QList<HeldEdit> edits = *std::exchange(heldEdits, std::nullopt);
    if (textView && !edits.isEmpty())
        followHeldEdits(edits, linesBefore);
}

void SQLEditor::Coordinator::holdEdit(int position, int type, int length)
{
    const bool inserted = type & Base::SC_MOD_BEFOREINSERT;
    heldEdits->append(
        {position, inserted, length, inserted ? QByteArray() : bytesAt(position, length)});
}

QByteArray SQLEditor::Coordinator::bytesAt(int position, int length) const
{
    return QByteArray(
        reinterpret_cast<const char *>(send(Base::SCI_GETRANGEPOINTER, position, length)), length);
}

void SQLEditor::Coordinator::followHeldEdits(const QList<HeldEdit> &held, long linesBefore)
{
    // Insertions one after another (a commit of several characters types them so) are one.
    QList<HeldEdit> edits;
    for (const HeldEdit &edit : held) {
        HeldEdit *last = edits.isEmpty() ? nullptr : &edits.last();
        if (last && last->inserted && edit.inserted
            && edit.position == last->position + last->length)
            last->length += edit.length;
        else
            edits.append(edit);
    }
    if (edits.size() == 1) {
        // The document now stands as right after this one change.
        const HeldEdit &edit = edits.front();
        // Inserted bytes are in the document now; deleted ones were read before they went.
        const QByteArray bytes = edit.inserted ? bytesAt(edit.position, edit.length) : edit.bytes;
        documentChanged(
            edit.position, edit.inserted ? Base::SC_MOD_INSERTTEXT : Base::SC_MOD_DELETETEXT,
            bytes.constData(), edit.length, int(send(Base::SCI_GETLINECOUNT) - linesBefore));
    } else {
        // Several changes cannot be followed one by one afterwards: read everything again.
        m_viewText.assign(textView->documentText());
        textChangedFrom(0);
        m_diagnostics.clear();
        highlighter->restyleAll();
        textDidChange();
    }
    Q_EMIT textView->textChanged();
}

} // namespace vantorel
