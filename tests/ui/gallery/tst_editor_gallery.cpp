/*
 * Renders a highlighted SQL sample in a QsciScintilla editor and saves one PNG per colour scheme,
 * to be looked at rather than compared. The scheme from the data row is applied before the editor
 * exists, because the editor's background is then read from its palette. The text goes in before
 * the highlighter runs, and the window has to be exposed before it is grabbed.
 */
#include "fixtures/TestSupport.h"

#include "ui/editor/SQLHighlighter.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/ThinScroller.h"

#include <QApplication>
#include <QDir>
#include <Qsci/qsciscintilla.h>
#include <QtTest>

using namespace vantorel;

namespace {

const char *const kSample = R"sql(-- Orders of the last week, with their customers
SELECT o.id, c."Display Name", o.total * 1.19 AS gross,
       o.created_at::date
FROM orders o
JOIN customers c ON c.id = o.customer_id
WHERE o.created_at > now() - interval '7 days'
  AND o.status IN ('paid', 'shipped') /* not refunded */
  AND o.region = :region OR o.id = $1;
CREATE FUNCTION f() RETURNS int AS $$ SELECT 42 $$ LANGUAGE sql;
)sql";

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

} // namespace

class EditorGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void highlightedSample_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void highlightedSample()
    {
        QFETCH(int, scheme);
        KitStyle::apply(*qApp, KitStyle::Scheme(scheme));
        const bool dark = scheme == int(KitStyle::Scheme::Dark);
        QsciScintilla editor;
        editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
        const QColor base = editor.palette().color(QPalette::Base);
        // Scintilla wants red in the low byte and blue in the third, the reverse of QRgb, so
        // #102030 has to be sent as 0x302010.
        editor.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, QsciScintillaBase::STYLE_DEFAULT,
                             long(base.red() | (base.green() << 8) | (base.blue() << 16)));
        // Copies the default style over the others, so it has to follow the background set above
        // for them to pick it up.
        editor.SendScintilla(QsciScintillaBase::SCI_STYLECLEARALL);
        QString text = QString::fromUtf8(kSample);
        // Brings the text to 29 lines, to overflow the 300 pixel window and give the thin scroller
        // a range.
        for (int i = 0; i < 20; ++i)
            text += QStringLiteral("SELECT %1 AS n, 'row %1' AS label;\n").arg(i);
        editor.setText(text);
        SQLHighlighter::highlight(editor, dark);
        editor.resize(640, 300);
        useThinScrollers(&editor);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCoreApplication::processEvents();
        const QString path = outputDir()
            + (dark ? QStringLiteral("/sql-highlight-dark.png")
                    : QStringLiteral("/sql-highlight-light.png"));
        QVERIFY(editor.grab().save(path));
    }
};

VANTOREL_WIDGET_TEST_MAIN(EditorGallery)
#include "tst_editor_gallery.moc"
