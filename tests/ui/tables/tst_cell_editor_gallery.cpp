/*
 * Draws one cell editor for each of a list of sample values and saves the form as a picture, once
 * in the light scheme and once in the dark. The samples become form rows whose focus ids are their
 * places in the list, one field is focused, and the picture is taken when the JSON colouring has
 * had its chance to finish. The test itself checks only that the window appears and the file is
 * written; how the editors look is left to whoever opens it.
 */
#include "fixtures/TestSupport.h"
#include "ui/kit/JSONTextView.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitStyle.h"
#include "ui/tables/CellValueEditor.h"
#include "ui/tables/FocusGroup.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;

namespace {

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

ColumnInfo column(const QString &typeName, const QString &dataType = QString())
{
    ColumnInfo c;
    c.typeName = typeName;
    // Leaving the second argument out gives a type whose full name equals its short one, as for
    // "text"; "varchar" needs both to carry its length.
    c.dataType = dataType.isNull() ? typeName : dataType;
    c.typeSchema = QStringLiteral("public");
    c.typeKind = QStringLiteral("b");
    return c;
}

struct Sample
{
    QString caption;
    ColumnInfo column;
    std::optional<QString> value;
    bool jsonRaw = false;
};

// The order is part of the contract: the place in this list becomes the focus id, and the test
// focuses number 6, the varchar sample. A row put in before it shifts that number.
QList<Sample> samples()
{
    ColumnInfo mood = column(QStringLiteral("mood"));
    mood.typeKind = QStringLiteral("e");
    // The labels sit on the column itself, as the editors below are given an empty label map.
    mood.enumValues = QStringList {"sad", "ok", "happy"};
    const QString json = QStringLiteral(
        R"({"name":"Ada","tags":["admin","ops"],"age":36,"active":true,"manager":null})");
    return {
        {"note text (NULL)", column("text"), std::nullopt},
        {"mood mood", mood, QStringLiteral("happy")},
        {"mood mood (outside the labels)", mood, QStringLiteral("grumpy")},
        {"active bool", column("bool"), QStringLiteral("t")},
        {"avatar bytea", column("bytea"), QStringLiteral("\\x89504e470d0a")},
        {"id uuid", column("uuid"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")},
        {"code character varying(12)", column("varchar", "character varying(12)"),
         QStringLiteral("AB-1234")},
        {"created timestamptz", column("timestamptz"), QStringLiteral("2024-05-01 10:30:00+00")},
        {"price numeric(10,2)", column("numeric", "numeric(10,2)"), QStringLiteral("1299.95")},
        {"bio text", column("text"),
         QStringLiteral("Writes the nightly reports.\nOn call every other week.\nLikes tea.")},
        {"profile jsonb (tree)", column("jsonb"), json},
        {"profile jsonb (raw)", column("jsonb"), json, true},
    };
}

QWidget *page(FocusGroup *group)
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setContentsMargins(20, 20, 20, 20);
    form->setVerticalSpacing(12);
    form->setHorizontalSpacing(16);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    int id = 0;
    for (const Sample &sample : samples()) {
        auto *caption = new QLabel(sample.caption);
        caption->setFont(KitFonts::system(KitFonts::kCaption + 1));
        // The tab action does nothing, so Tab has no effect on the picture.
        form->addRow(
            caption,
            new CellValueEditor(
                sample.column, {}, sample.value, group, id++, [](bool) {}, sample.jsonRaw));
    }
    return page;
}

void waitForJSONColours(QWidget *root)
{
    for (JSONTextView *view : root->findChildren<JSONTextView *>()) {
        // A view that has finished is skipped, since its signal may have come already and the wait
        // would run its full five seconds. One still busy after that is drawn as it stands.
        if (view->isColoring()) {
            QSignalSpy spy(view, &JSONTextView::colorsApplied);
            spy.wait(5000);
        }
    }
}

} // namespace

class TestCellEditorGallery : public QObject
{
    Q_OBJECT

private slots:
    void everyKind_data();
    void everyKind();
};

void TestCellEditorGallery::everyKind_data()
{
    QTest::addColumn<int>("scheme");
    QTest::newRow("light") << int(KitStyle::Scheme::Light);
    QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
}

void TestCellEditorGallery::everyKind()
{
    QFETCH(int, scheme);
    const auto s = KitStyle::Scheme(scheme);
    // The style goes on before the widgets are made, so they are built and measured in the scheme
    // they are drawn in.
    KitStyle::apply(*qApp, s);
    // Declared before the window, so it outlives the editors that hold a pointer to it.
    FocusGroup group;
    std::unique_ptr<QWidget> window(page(&group));
    window->setAutoFillBackground(true);
    window->resize(760, window->sizeHint().height());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    group.setFocusedID(6); // the varchar field, to show a focused field
    waitForJSONColours(window.get());
    // A short turn of the event loop lets the focus change and the last colours be painted before
    // the grab.
    QTest::qWait(50);
    const QString name
        = s == KitStyle::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    QVERIFY(window->grab().save(outputDir() + QStringLiteral("/cell-editors-%1.png").arg(name)));
}

VANTOREL_WIDGET_TEST_MAIN(TestCellEditorGallery)
#include "tst_cell_editor_gallery.moc"
