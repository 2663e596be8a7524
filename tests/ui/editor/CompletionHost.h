/*
 * Builds a live SQL editor for completion tests and gives them short calls to drive it and read
 * back what it offers. The constructor wires a filled store and temporary defaults into the
 * editor, and edits are handed back to it as a host would. Tests then place text and caret, and
 * read the popup through the editor's coordinator, which holds the completion state.
 */
#pragma once

#include "core/editor/FilledStore.h"

#include "core/platform/UserDefaults.h"
#include "ui/editor/EditorPositions.h"
#include "ui/editor/SQLCompletionPopup.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace vantorel::test {

// An editor over a catalogue of "users", "orders" and "user_roles", in a window of its own,
// with the text and caret set the way a host sets them.
struct CompletionHost
{
    // Declaration order matters: the defaults path comes from this directory, and members die in
    // reverse, so the window goes first and deletes its child editor while the store and defaults
    // still exist.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<FilledStore> store = makeStore();
    QWidget window;
    SQLEditor *editor = new SQLEditor(defaults, &window);

    CompletionHost()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        window.resize(480, 200);
        editor->setSchemaStore(store->get());
        c().setCompletionScrollMilliseconds(0);
        // Closes the loop a host normally provides: text reported by the editor is set on it
        // again. The lambda captures this, so the object must stay at one address.
        QObject::connect(editor, &SQLEditor::textEdited, editor,
                         [this](const QString &t) { editor->setText(t); });
    }

    static std::unique_ptr<FilledStore> makeStore()
    {
        SchemaTopLevel top;
        top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, QStringLiteral("public"), {}}});
        top.relations = Loaded<QList<RelationInfo>>::loaded(
            {relationInfo(1, QStringLiteral("public"), QStringLiteral("users")),
             relationInfo(2, QStringLiteral("public"), QStringLiteral("orders")),
             relationInfo(3, QStringLiteral("public"), QStringLiteral("user_roles"))});
        return std::make_unique<FilledStore>(std::move(top));
    }

    SQLEditor::Coordinator &c() { return editor->coordinator(); }
    SmartSQLTextView &view() { return *editor->textView(); }

    void show()
    {
        window.show();
        // On failure QVERIFY records it and returns from show() only; the calling test carries on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // "‸" marks the caret; without one it goes to the end.
    void setMarked(const QString &marked)
    {
        // Taken before the marker is removed, so the index also fits the stripped text: "SE‸L"
        // gives 2 in "SEL". Only the first marker counts, though all are removed.
        const qsizetype caret = marked.indexOf(QChar(u'‸'));
        QString text = marked;
        text.remove(QChar(u'‸'));
        editor->setText(text);
        setCaret(caret < 0 ? text.size() : caret);
    }
    void setCaret(qsizetype caret) { editor->setSelection(TextRange {caret, 0}); }
    // The caret moved in the view, as by the arrow keys.
    void moveCaret(qsizetype caret)
    {
        // Scintilla positions count bytes, not QString units, so the two differ after non-ASCII
        // text.
        const long byte = long(EditorPositions(view()).bytePosition(caret));
        view().SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, byte);
        c().selectionDidChange();
    }
    qsizetype caret() const { return editor->selection().location; }
    QWidget *panel() { return c().completionWindow(); }
    SQLCompletionPopup *popup() { return c().completionHost(); }
    QStringList labels()
    {
        QStringList out;
        for (const SQLCompletionItem &item : std::as_const(c().completionItems()))
            out.append(item.label);
        return out;
    }
    // The popup's rounded frame, global.
    QRect frame()
    {
        const QRect local = popup()->frameRect();
        // Only the corner needs mapping; the size carries over unchanged.
        return QRect(popup()->mapToGlobal(local.topLeft()), local.size());
    }
};

} // namespace vantorel::test
