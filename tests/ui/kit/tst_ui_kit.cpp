/*
 * Drives the kit's widgets with synthetic events and checks what they report and what they paint:
 * accessors, geometry, signals and single pixels read from rendered images. Qt Test calls init
 * before each case, so each starts from the light palette on the application, the one piece of
 * state the cases share. A test with a _data twin runs once per row and reads its columns by name.
 * Colour passes, fades, scheme changes and sheet fitting finish in the event loop, so those tests
 * wait for a signal or poll with QTRY instead of asserting at once. Pixel helpers such as
 * renderTransparent, foregroundAt and inkOf turn painting into values that can be compared.
 */
#include "fixtures/TestSupport.h"
#include "core/platform/Background.h"
#include "ui/kit/CachedScrollBar.h"
#include "ui/kit/JSONTextView.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitBullet.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitGradient.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitScreen.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/ReadOnlyToggle.h"
#include "ui/kit/SelectionDot.h"
#include "ui/kit/TestConnectionButton.h"
#include "ui/kit/ThemeSwatchPicker.h"
#include "ui/kit/ThinScroller.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <future>
#include <thread>

using namespace vantorel;

namespace {

// Renders without the DrawWindowBackground flag, so a pixel the widget does not paint itself keeps
// alpha 0 and a test can read the alpha of a body or an empty centre. The image takes the widget's
// current size, so a widget that is not shown has to be resized first.
QImage renderTransparent(QWidget *widget)
{
    // The format is premultiplied, but pixelColor hands back unpremultiplied colours: a grey drawn
    // at 40 % opacity reads as that grey with alpha 102, not as a darker one.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Sends the enter or leave event straight to the widget, so neither a real pointer nor a shown
// window is needed. The state lasts until the opposite call: a test that hovers and then presses
// or disables is still hovering.
void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A cursor's charFormat describes the character before its position, so the selection runs one
// past the one asked for: position 0 puts the cursor at 1 and reads the first character. A
// character has to exist at the given position.
QColor foregroundAt(QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat().foreground().color();
}

} // namespace

// Qt Test finds its cases among the private slots and runs them in the order declared here; a test
// declared outside that section would compile and not run. The name init and the _data suffix are
// reserved: such slots serve the tests and are not tests themselves.
class TestUiKit : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void primaryButtonStates();
    void secondaryButtonStates();
    void busyPrimaryActionButtonStillFires();
    void testConnectionButtonDisabling();
    void importButton();

    void secureFieldSwapKeepsText();
    void portFieldHasNoGroupSeparators_data();
    void portFieldHasNoGroupSeparators();
    void portFieldTakesOnlyIntegers();
    void selectorTitleAndSizes();
    void selectorChoosesThenCloses();
    void selectorActionRow_data();
    void selectorActionRow();
    void selectorClickOnItselfCloses();
    void selectionDot();
    void readOnlyToggle();

    void bullet();
    void screenWraps();

    void thinScrollers_data();
    void thinScrollers();
    void cachedScrollBarLooksAsTheStyles_data();
    void cachedScrollBarLooksAsTheStyles();

    void themePicker();
    void themePickerRingsTheStoredTheme();

    void backdropRender();
    void backdropCrossFadeAndScheme();
    void appearanceFollowsTheDesktop();
    void middleElidedLines_data();
    void middleElidedLines();

    void jsonViewShowsTextThenColours();
    void jsonViewLeavesNonJSONPlain();
    void jsonViewDropsAStaleColourPass();
    void aPaintDoesNotWaitForBackgroundWork();
    void jsonViewSameTextTwiceDoesNothing();
    void jsonViewLaysOutLargeTextsOffTheMainThread();
    void jsonViewOverTheLimitStaysPlain();
    void jsonViewCutsLongLinesAndCopiesThemWhole_data();
    void jsonViewCutsLongLinesAndCopiesThemWhole();
    void jsonViewColoursPastACut();
    void jsonViewFollowsTheScheme();

    void paletteSchemes();
    void symbolsFollowTheScheme_data();
    void symbolsFollowTheScheme();
    void emptyStateSymbolFollowsTheScheme();
    void menuSeparatorsShowInBothSchemes_data();
    void menuSeparatorsShowInBothSchemes();
    void disabledFilledButtonsReadAsOff_data();
    void disabledFilledButtonsReadAsOff();
    void untickedBoxesShowInBothSchemes_data();
    void untickedBoxesShowInBothSchemes();
    void dividersFollowTheSchemeUntold();
    void busyBarMovesOnlyWhileShown();
    void sheetsFitTheirWindow_data();
    void sheetsFitTheirWindow();
    void aSheetFollowsItsWindowShrinking();
    void aSheetThatGrowsStaysInItsWindow();
};

// Called before each test function and again before each row of a data-driven one. Cases such as
// emptyStateSymbolFollowsTheScheme end with a dark application palette and rely on this to hand a
// light one to the next.
void TestUiKit::init()
{
    QApplication::setPalette(KitStyle::palette(KitStyle::Scheme::Light));
}

// Walks one button through rest, hover, pressed and disabled, and compares the same body pixel
// each time. The steps build on each other: the pointer stays inside from the first hover call to
// the last, so the pressed and disabled states are both checked under the pointer.
void TestUiKit::primaryButtonStates()
{
    KitPrimaryActionButton button(QStringLiteral("Connect"));
    button.resize(button.sizeHint());
    // Six pixels in at half height: close to the left edge, clear of the rounded corners and ahead
    // of the centred label, so the reading is of the body.
    const QPoint probe(6, button.height() / 2);
    const QColor rest = renderTransparent(&button).pixelColor(probe);
    // The body has to be opaque at rest, or the lightness comparisons below would measure the
    // empty image behind it as well as the veils.
    QCOMPARE(rest.alpha(), 255);

    hover(&button, true);
    QVERIFY(button.isHovering());
    // QCOMPARE on doubles allows a tiny relative difference, so 0.06 may carry rounding. Against
    // 0.0 that allowance is nothing, so the veil checks further down pass only for an exact zero.
    QCOMPARE(button.primaryBody().hoverVeilOpacity(), 0.06);
    const QColor hovered = renderTransparent(&button).pixelColor(probe);
    QVERIFY(hovered.lightness() > rest.lightness());

    // Pressed under the pointer: no hover veil, the black press veil instead.
    button.setDown(true);
    QCOMPARE(button.primaryBody().hoverVeilOpacity(), 0.0);
    QCOMPARE(button.primaryBody().pressVeilOpacity(), 0.1);
    QVERIFY(renderTransparent(&button).pixelColor(probe).lightness() < rest.lightness());
    button.setDown(false);

    // Disabled under the pointer: no veil, the kit's grey body in place of the gradient.
    button.setEnabled(false);
    QCOMPARE(button.primaryBody().hoverVeilOpacity(), 0.0);
    QCOMPARE(button.drawnOpacity(), 1.0);
    QCOMPARE(button.labelColor(), KitColors::disabledLabel(false));
    const QColor disabled = renderTransparent(&button).pixelColor(probe);
    // 102 is 40 % of 255. As drawnOpacity is still 1.0, the translucency belongs to the grey
    // body's own colour and the button as a whole is not faded; two steps either way are left for
    // rounding.
    QVERIFY2(qAbs(disabled.alpha() - 102) <= 2, qPrintable(QString::number(disabled.alpha())));
    QVERIFY2(disabled.hslSaturation() < 20, qPrintable(disabled.name(QColor::HexArgb)));

    // The leave event has to be noted even while the button is disabled, or it would come back
    // enabled with a hover that is long over.
    hover(&button, false);
    QVERIFY(!button.isHovering());
}

// The fill steps from 0.06 at rest to 0.10 under the pointer and 0.14 while pressed. Pressed
// outranks hover, so the leave event in the middle changes nothing until the button is let up.
void TestUiKit::secondaryButtonStates()
{
    TestConnectionButton button;
    QCOMPARE(button.look(), StyledButton::Look::Secondary);
    QCOMPARE(button.secondaryBody().fillOpacity(), 0.06);
    hover(&button, true);
    QCOMPARE(button.secondaryBody().fillOpacity(), 0.10);
    button.setDown(true);
    QCOMPARE(button.secondaryBody().fillOpacity(), 0.14);
    hover(&button, false);
    QCOMPARE(button.secondaryBody().fillOpacity(), 0.14);
    button.setDown(false);
    hover(&button, true);
    // The pointer is inside again at this point, so the return to 0.06 shows that the flag
    // outranks hover. Unlike the primary button, this one is faded as a whole, to 0.4.
    button.setDisabledFlag(true);
    QCOMPARE(button.secondaryBody().fillOpacity(), 0.06);
    QCOMPARE(button.drawnOpacity(), 0.4);
}

// Busy is a look and not a lock: a spinner is put in front of the title and the return hint, while
// the button stays enabled and a click still gets through.
void TestUiKit::busyPrimaryActionButtonStillFires()
{
    KitPrimaryActionButton button(QStringLiteral("Save & connect"), true);
    button.resize(button.sizeHint());
    QCOMPARE(button.items().size(), 3);
    QCOMPARE(button.items()[0].kind, StyledButton::Item::Kind::Spinner);
    QCOMPARE(button.items()[1].text, QStringLiteral("Save & connect"));
    QCOMPARE(button.items()[2].text, QStringLiteral("return"));
    QCOMPARE(button.items()[2].opacity, 0.55);
    QCOMPARE(button.labelColor(), QColor(Qt::white));
    QVERIFY(button.isEnabled());
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    QCOMPARE(clicks.count(), 1);

    // The width has to be read before the spinner goes, since sizeHint follows the items. Without
    // it the button is narrower by the spinner's 14 pixels and the one gap that stood between
    // spinner and title.
    const int busyWidth = button.sizeHint().width();
    button.setBusy(false);
    QCOMPARE(button.items().size(), 2);
    QCOMPARE(button.items()[0].kind, StyledButton::Item::Kind::Text);
    QCOMPARE(button.title(), QStringLiteral("Save & connect"));
    QCOMPARE(busyWidth - button.sizeHint().width(), 14 + KitPrimaryActionButton::kSpacing);
}

// Two switches can turn this button off: its own flag, set here by the constructor's first
// argument, and the enabled state it inherits from its parent. A click counts only when both allow
// it. The spy adds up over the whole test, so a count still at 1 means that the last click was
// refused.
void TestUiKit::testConnectionButtonDisabling()
{
    QWidget host;
    auto *button = new TestConnectionButton(true, &host);
    button->resize(button->sizeHint());
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QCOMPARE(button->items().first().text, QStringLiteral("Test connection"));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(button->drawnOpacity(), 0.4);

    button->setDisabledFlag(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(clicks.count(), 1);

    // An ancestor disabling its subtree wins over the flag.
    host.setEnabled(false);
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(clicks.count(), 1);
    // Qt enables a child along with its parent only if the child was not disabled on its own
    // account, so this also shows that clearing the flag left no explicit disable behind.
    host.setEnabled(true);
    QVERIFY(button->isEnabled());
}

// Puts two import buttons under each other, one with a resource path beside its symbol name and
// one with the symbol alone. Both must end up equally wide and high, whatever their icon or the
// length of their title.
void TestUiKit::importButton()
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // Without margins the layout hands each button the host's full 300 pixels, the width compared
    // below.
    layout->setContentsMargins(0, 0, 0, 0);
    const QString longTitle = QStringLiteral("Import connections from a TablePlus export file "
                                             "that has a very long descriptive name");
    // Given both a symbol name and a resource path, the button draws the asset; the one made
    // without a path draws the symbol.
    auto *withAsset = new KitImportButton(longTitle, QStringLiteral("square.and.arrow.down"),
                                          QStringLiteral(":/kit/symbols/folder.svg"));
    auto *withSymbol
        = new KitImportButton(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"));
    layout->addWidget(withAsset);
    layout->addWidget(withSymbol);
    host.resize(300, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QVERIFY(withAsset->drawsAssetIcon());
    QVERIFY(!withSymbol->drawsAssetIcon());
    QVERIFY(KitSymbols::has(QStringLiteral("square.and.arrow.down")));
    // Both fill the offered width; the long title stays on one line, truncated.
    QCOMPARE(withAsset->width(), 300);
    QCOMPARE(withSymbol->width(), 300);
    QCOMPARE(withAsset->height(), withSymbol->height());
    // U+2026 is the ellipsis. The shown title is what fits the laid-out width, so it can be judged
    // only once the window is exposed and the layout has run.
    QVERIFY(withAsset->shownTitle().endsWith(QChar(0x2026)));
    QVERIFY(withAsset->shownTitle().size() < longTitle.size());
    QCOMPARE(withSymbol->shownTitle(), QStringLiteral("Import"));
    QSignalSpy clicks(withSymbol, &QAbstractButton::clicked);
    QTest::mouseClick(withSymbol, Qt::LeftButton, {}, withSymbol->rect().center());
    QCOMPARE(clicks.count(), 1);
}

// Switches the field from hidden to readable and back. The value, read by text, has to survive
// both switches, while displayText, which is what a user sees, shows it only in between.
void TestUiKit::secureFieldSwapKeepsText()
{
    KitField field(QStringLiteral("Password"), QStringLiteral("Required"), true);
    QSignalSpy changes(&field, &KitField::textChanged);
    QTest::keyClicks(field.lineEdit(), QStringLiteral("s3cret"));
    QCOMPARE(field.text(), QStringLiteral("s3cret"));
    // One change per keystroke: "s3cret" has six characters. A field that announced only the
    // finished text would give 1.
    QCOMPARE(changes.count(), 6);
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    QVERIFY(!field.lineEdit()->displayText().contains(QStringLiteral("s3cret")));
    QCOMPARE(field.lineEdit()->placeholderText(), QStringLiteral("Required"));
    QCOMPARE(field.caption()->text(), QStringLiteral("Password"));

    field.setSecure(false);
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(field.text(), QStringLiteral("s3cret"));
    QCOMPARE(field.lineEdit()->displayText(), QStringLiteral("s3cret"));
    field.setSecure(true);
    QCOMPARE(field.text(), QStringLiteral("s3cret"));
    QVERIFY(!field.lineEdit()->displayText().contains(QStringLiteral("s3cret")));
}

// The locales differ in separators, grouping and digits: en_US groups 1234567 with commas and
// de_DE with dots, while ar_EG writes numbers in digits of its own.
void TestUiKit::portFieldHasNoGroupSeparators_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("fr_FR") << "fr_FR";
    QTest::newRow("hi_IN") << "hi_IN";
    QTest::newRow("ar_EG") << "ar_EG";
}

// The expected text is put together digit by digit, because a single digit has nothing to group:
// the result is 5432 in the locale's own digits. Formatting the whole number in one call would
// give "5,432" in en_US, which is just what the field must not show.
void TestUiKit::portFieldHasNoGroupSeparators()
{
    QFETCH(QString, locale);
    const QLocale l(locale);
    KitPortField field(5432);
    field.setLocale(l);
    QCOMPARE(field.lineEdit()->text(),
             l.toString(5) + l.toString(4) + l.toString(3) + l.toString(2));
    // Seven digits would take two separators in en_US, as in 1,234,567, so a field that grouped
    // only longer numbers is caught too.
    field.setValue(1234567);
    QVERIFY(!field.lineEdit()->text().contains(l.groupSeparator()));
    QCOMPARE(field.caption()->text(), QStringLiteral("Port"));
    // The placeholder stays in plain ASCII digits in each locale, unlike the typed-in value above,
    // which follows the locale.
    QCOMPARE(field.lineEdit()->placeholderText(), QStringLiteral("5432"));
}

// Typing is checked against value as it goes. The field filters for integers, not for valid ports:
// 70000 is taken and 65536 is shown as set, although the highest TCP port is 65535, so a range
// check has to come from whoever uses the value.
void TestUiKit::portFieldTakesOnlyIntegers()
{
    KitPortField field(5432);
    field.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QSignalSpy changes(&field, &KitPortField::valueChanged);
    // The field starts out holding 5432, so it is emptied first; the typed digits would otherwise
    // join the old ones.
    field.lineEdit()->clear();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("70000"));
    QCOMPARE(field.value(), 70000);
    field.lineEdit()->selectAll();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("0"));
    QCOMPARE(field.value(), 0);
    field.lineEdit()->selectAll();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
    QCOMPARE(field.value(), 0); // text that is not an integer leaves the value alone
    // Still nothing that reads as an integer: a comma must neither be taken for a group separator
    // nor let the 5 behind it through as a value.
    QTest::keyClicks(field.lineEdit(), QStringLiteral(",5"));
    QCOMPARE(field.value(), 0);
    // Only a lower bound, since typing 70000 also passes through shorter numbers. At least the
    // change to 70000 and the one to 0 must have been announced.
    QVERIFY(changes.count() >= 2);
    field.setValue(65536);
    QCOMPARE(field.lineEdit()->text(), QStringLiteral("65536"));
}

// Compares a selector that sizes itself with one given a fixed width. The last two options share
// the value "require" on purpose: the title comes from the first match, while the checkmark goes
// to each row with that value.
void TestUiKit::selectorTitleAndSizes()
{
    const QList<KitOption> options {{QStringLiteral("Prefer"), QStringLiteral("prefer")},
                                    {QStringLiteral("Require"), QStringLiteral("require")},
                                    {QStringLiteral("Require again"), QStringLiteral("require")}};
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // The selection matches no option here. That is allowed: the title is then empty and no row is
    // checked.
    auto *free = new KitSelect(options, QStringLiteral("nothing"));
    auto *fixed = new KitSelect(options, QStringLiteral("require"), 200);
    layout->addWidget(free);
    layout->addWidget(fixed);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(free->currentTitle(), QString());
    QCOMPARE(fixed->currentTitle(), QStringLiteral("Require"));
    // The 200 passed to the constructor is not the whole widget: 22 more pixels come on top,
    // giving 222 by 28. The layout must not stretch it either, so size is compared as well as
    // sizeHint.
    QCOMPARE(fixed->sizeHint(), QSize(222, 28));
    QCOMPARE(fixed->size(), QSize(222, 28));
    QCOMPARE(free->height(), 28);

    free->click();
    QVERIFY(free->isOpen());
    QCOMPARE(free->rows().size(), 3);
    for (KitSelectRow *row : free->rows()) {
        QVERIFY(!row->isChecked());
        QVERIFY(row->sizeHint().width() >= 124);
        QCOMPARE(row->sizeHint().height(), 26);
    }
    // 124 is the least a row asks for when the selector has no fixed width; the short title
    // "Prefer" sits right on it, and longer titles may go beyond.
    QCOMPARE(free->rows()[0]->sizeHint().width(), 124);
    // A second click on the open selector closes it again, so click works as a toggle.
    free->click();
    QVERIFY(!free->isOpen());

    fixed->click();
    const auto rows = fixed->rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]->title(), QStringLiteral("Prefer"));
    // With a fixed width the rows follow the selector and not the 124 minimum: 200 less 16 is 184.
    QCOMPARE(rows[0]->sizeHint().width(), 184);
    // Both rows whose value equals the selection carry the checkmark.
    QVERIFY(!rows[0]->isChecked());
    QVERIFY(rows[1]->isChecked());
    QVERIFY(rows[2]->isChecked());
    // The list opens below the selector.
    QVERIFY(fixed->popup()->geometry().top() >= fixed->mapToGlobal(QPoint(0, fixed->height())).y());
}

// Pins down the order of events: the new selection is written and announced while the list is
// still open, and the list closes after that. A handler of selectionChanged therefore runs with
// isOpen still true.
void TestUiKit::selectorChoosesThenCloses()
{
    KitSelect select({{QStringLiteral("One"), 1}, {QStringLiteral("Two"), 2}}, 1);
    select.show();
    QVERIFY(QTest::qWaitForWindowExposed(&select));
    // Records the open state at each signal, so the one comparison below checks both that the
    // signal came once and that the list was open at that moment.
    QList<bool> openWhenWritten;
    connect(&select, &KitSelect::selectionChanged, this,
            [&] { openWhenWritten.append(select.isOpen()); });
    select.click();
    QTest::mouseClick(select.rows()[1], Qt::LeftButton);
    QCOMPARE(select.selection(), QVariant(2));
    QCOMPARE(openWhenWritten, QList<bool> {true});
    QVERIFY(!select.isOpen());
    // isOpen turns false at once, but the popup object goes away only later in the event loop, so
    // its absence has to be polled for.
    QTRY_VERIFY(!select.popup());
    QCOMPARE(select.currentTitle(), QStringLiteral("Two"));
}

// The row appears only with both a title and an action; the icon is optional and changes nothing.
// Each expected value is therefore title and action: "title and action" has no icon and is shown,
// "icon alone" is not.
void TestUiKit::selectorActionRow_data()
{
    QTest::addColumn<bool>("title");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("shown");
    QTest::newRow("title and action") << true << false << true << true;
    QTest::newRow("all three") << true << true << true << true;
    QTest::newRow("title without action") << true << true << false << false;
    QTest::newRow("action without title") << false << true << true << false;
    QTest::newRow("icon alone") << false << true << false << false;
}

void TestUiKit::selectorActionRow()
{
    QFETCH(bool, title);
    QFETCH(bool, icon);
    QFETCH(bool, action);
    QFETCH(bool, shown);
    KitSelect select({{QStringLiteral("Work"), 1}}, 1);
    QList<bool> openWhenRun;
    // Left empty when the row has no action. An empty std::function is how the selector is told
    // that there is nothing to run.
    std::function<void()> run;
    if (action)
        run = [&] {
            openWhenRun.append(select.isOpen());
        };
    select.setAction(title ? std::optional<QString>(QStringLiteral("New group…")) : std::nullopt,
                     icon ? std::optional<QString>(QStringLiteral("plus")) : std::nullopt, run);
    select.show();
    QVERIFY(QTest::qWaitForWindowExposed(&select));
    select.click();
    QCOMPARE(select.actionRow() != nullptr, shown);
    QCOMPARE(select.popup()->findChildren<QFrame *>().size() > 0, shown); // the divider
    if (!shown)
        return;
    QCOMPARE(select.actionRow()->title(), QStringLiteral("New group…"));
    QTest::mouseClick(select.actionRow(), Qt::LeftButton);
    // The reverse of choosing an option: the list closes first and the action runs after it, so
    // the action may open something of its own without the list in the way. The selection stays as
    // it was.
    QCOMPARE(openWhenRun, QList<bool> {false});
    QCOMPARE(select.selection(), QVariant(1));
}

void TestUiKit::selectorClickOnItselfCloses()
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *select = new KitSelect({{QStringLiteral("One"), 1}}, 1);
    layout->addWidget(select);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    select->click();
    QVERIFY(select->isOpen());
    // A guarded pointer, because closing the list may delete the popup; it then reads as null
    // instead of dangling.
    QPointer<KitPopup> popup = select->popup();
    // A press outside the list, on the selector, closes the list and is not replayed.
    const QPoint onSelector = popup->mapFromGlobal(select->mapToGlobal(select->rect().center()));
    // While a popup is open, Qt delivers mouse presses to it even when they land elsewhere. The
    // press is therefore sent to the popup at the selector's place in popup coordinates. If Qt
    // replayed it to the selector below, the selector would toggle and open the list again.
    QTest::mousePress(popup, Qt::LeftButton, {}, onSelector);
    QVERIFY(!select->isOpen());
    QVERIFY(popup.isNull() || popup->testAttribute(Qt::WA_NoMouseReplay) || !popup->isVisible());
    // Dismissing the list by other means also closes it.
    select->click();
    QVERIFY(select->isOpen());
    // Closed behind the selector's back here, and by Escape further down. The selector has to
    // notice both, or its next click would be spent on closing a list that is already gone.
    select->popup()->close();
    QVERIFY(!select->isOpen());
    select->click();
    QTest::keyClick(select->popup(), Qt::Key_Escape);
    QVERIFY(!select->isOpen());
}

// Covers the hit area, the layers of each state and the painted result. The dot only reports
// clicks; it does not turn itself on, so setSelected has to be called by its owner.
void TestUiKit::selectionDot()
{
    SelectionDot dot(false, 20);
    QCOMPARE(dot.size(), QSize(20, 20));
    QSignalSpy clicks(&dot, &QAbstractButton::clicked);
    QTest::mouseClick(&dot, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!dot.selected()); // the owner decides
    // The circle has radius 10 around (10, 10). The point (1, 1) is inside the square widget but
    // about 12.7 away from the centre, so it must not count as a click.
    QTest::mouseClick(&dot, Qt::LeftButton, {}, QPoint(1, 1)); // outside the circle
    QCOMPARE(clicks.count(), 1);

    QCOMPARE(SelectionDot::layers(false).ring, 1.0);
    QCOMPARE(SelectionDot::layers(false).disc, 0.0);
    QCOMPARE(SelectionDot::layers(true).disc, 1.0);
    QCOMPARE(SelectionDot::layers(true).checkmark, 1.0);
    QCOMPARE(SelectionDot::layers(true).ring, 0.0);
    // Unselected: the centre is empty; selected: the disc is opaque and the centre white.
    QCOMPARE(renderTransparent(&dot).pixelColor(10, 10).alpha(), 0);
    dot.setSelected(true);
    const QImage selected = renderTransparent(&dot);
    // Seven pixels above the centre: inside the disc but clear of the checkmark, so this pixel
    // shows the disc's own colour. More blue than red tells the accent from white or grey, where
    // the two are equal.
    QCOMPARE(selected.pixelColor(10, 3).alpha(), 255);
    QVERIFY(selected.pixelColor(10, 3).blue() > selected.pixelColor(10, 3).red());
}

// Unlike SelectionDot, this control flips its own state on a click and then announces it. The
// tooltip and the accessible name must change along with it.
void TestUiKit::readOnlyToggle()
{
    ReadOnlyToggle toggle(true);
    toggle.resize(toggle.sizeHint());
    QCOMPARE(toggle.height(), 28);
    QCOMPARE(toggle.toolTip(),
             QStringLiteral("Read-only: only SELECT queries can run — safe for AI."));
    QSignalSpy changes(&toggle, &ReadOnlyToggle::readOnlyChanged);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    QCOMPARE(changes.count(), 1);
    QVERIFY(!toggle.readOnly());
    QCOMPARE(toggle.accessibleName(), QStringLiteral("Read & write"));
    QCOMPARE(
        toggle.toolTip(),
        QStringLiteral("Read & write: inserts, updates, deletes and schema changes are allowed."));
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    QCOMPARE(changes.count(), 2);
    QVERIFY(toggle.readOnly());

    // look works out symbol, text and colours without a widget, so both states can be checked
    // directly; the second argument picks the light or dark colours.
    const auto on = ReadOnlyToggle::look(true, false);
    const auto off = ReadOnlyToggle::look(false, false);
    QCOMPARE(on.symbol, QStringLiteral("lock.fill"));
    QCOMPARE(on.text, QStringLiteral("Read-only"));
    QCOMPARE(on.foreground, KitColors::systemGreen(false));
    // QColor keeps 16 bits per channel, so 0.12 comes back off by a few millionths and an ordinary
    // QCOMPARE could fail. The tolerance is still tight enough to refuse an alpha rounded to 8
    // bits, 31 / 255 or about 0.1216.
    QVERIFY(qAbs(on.fill.alphaF() - 0.12) < 1e-3);
    QVERIFY(qAbs(on.border.alphaF() - 0.35) < 1e-3);
    QCOMPARE(off.symbol, QStringLiteral("square.and.pencil"));
    QCOMPARE(off.foreground, KitColors::primary(false));
}

// Checks the HTML the paragraph is built from, then the colours of a highlighted and a plain
// bullet. The text reaches a rich-text label, so it has to be escaped before the emphasis spans
// are added.
void TestUiKit::bullet()
{
    const QColor base(10, 20, 30), emphasis(200, 100, 0);
    const QString html
        = KitBullet::styledHtml(QStringLiteral("a <b> a"), {QStringLiteral("a")}, base, emphasis);
    // The word "a" occurs twice in the text, but only one occurrence is emphasised.
    QCOMPARE(html.count(QStringLiteral("font-weight:600")), 1);
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;"))); // the text is plain, not markup
    QVERIFY(html.contains(base.name(QColor::HexArgb)));
    QVERIFY(html.contains(emphasis.name(QColor::HexArgb)));
    // A word to emphasise that is not in the text is passed over: the text comes out without a
    // bold span.
    QCOMPARE(KitBullet::styledHtml(QStringLiteral("abc"), {QStringLiteral("x")}, base, emphasis)
                 .count(QStringLiteral("font-weight")),
             0);

    const QColor tint(255, 0, 128);
    KitBullet highlighted(QStringLiteral("sparkles"), QStringLiteral("Ask in plain words"),
                          {QStringLiteral("plain")}, true, tint);
    KitBullet plain(QStringLiteral("sparkles"), QStringLiteral("Ask in plain words"),
                    {QStringLiteral("plain")}, false, tint);
    QCOMPARE(highlighted.symbolColor(), tint);
    QCOMPARE(plain.symbolColor(), KitColors::secondary(false));
    QVERIFY(highlighted.paragraph()->text().startsWith(
        QStringLiteral("<span style=\"color:%1\">")
            .arg(KitColors::primary(false).name(QColor::HexArgb))));
    QVERIFY(plain.paragraph()->text().startsWith(
        QStringLiteral("<span style=\"color:%1\">")
            .arg(KitColors::secondary(false).name(QColor::HexArgb))));
}

// A title that wraps needs more height at 200 pixels than at 4000, where it fits on fewer lines.
// The screen itself must pass this dependence on, or a layout around it would give it a fixed
// height and clip the text.
void TestUiKit::screenWraps()
{
    const QString longText = QStringLiteral("A title long enough to need several lines when the "
                                            "screen is narrow, never cut short");
    KitScreen screen(longText, longText, new QLabel(QStringLiteral("content")));
    QVERIFY(screen.titleLabel()->wordWrap());
    QVERIFY(screen.messageLabel()->wordWrap());
    QCOMPARE(screen.titleLabel()->text(), longText);
    QVERIFY(screen.titleLabel()->heightForWidth(200) > screen.titleLabel()->heightForWidth(4000));
    QVERIFY(screen.heightForWidth(200) > screen.heightForWidth(4000));
    QCOMPARE(screen.layout()->spacing(), 22);
}

// The rows mix "as needed" and "always on": both count as an axis that scrolls. Only "always off"
// marks an axis that has to be left alone.
void TestUiKit::thinScrollers_data()
{
    QTest::addColumn<int>("vertical");
    QTest::addColumn<int>("horizontal");
    QTest::newRow("vertical only") << int(Qt::ScrollBarAsNeeded) << int(Qt::ScrollBarAlwaysOff);
    QTest::newRow("horizontal only") << int(Qt::ScrollBarAlwaysOff) << int(Qt::ScrollBarAlwaysOn);
    QTest::newRow("both") << int(Qt::ScrollBarAlwaysOn) << int(Qt::ScrollBarAsNeeded);
    QTest::newRow("neither") << int(Qt::ScrollBarAlwaysOff) << int(Qt::ScrollBarAlwaysOff);
}

void TestUiKit::thinScrollers()
{
    QFETCH(int, vertical);
    QFETCH(int, horizontal);
    QScrollArea area;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(vertical));
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy(horizontal));
    useThinScrollers(&area);
    // The casts are the check itself: they give null for an ordinary scroll bar, which is what an
    // axis with its bar switched off must still have.
    auto *v = qobject_cast<ThinScroller *>(area.verticalScrollBar());
    auto *h = qobject_cast<ThinScroller *>(area.horizontalScrollBar());
    QCOMPARE(v != nullptr, vertical != Qt::ScrollBarAlwaysOff);
    QCOMPARE(h != nullptr, horizontal != Qt::ScrollBarAlwaysOff);
    // The operation never adds a bar.
    QCOMPARE(int(area.verticalScrollBarPolicy()), vertical);
    QCOMPARE(int(area.horizontalScrollBarPolicy()), horizontal);
    if (v)
        QCOMPARE(v->sizeHint().width(), ThinScroller::kWidth);
    if (h)
        QCOMPARE(h->sizeHint().height(), ThinScroller::kWidth);

    // A second call installs fresh thin scrollers.
    QPointer<QScrollBar> first = area.verticalScrollBar();
    useThinScrollers(&area);
    // The second call replaced the bars, and Qt deletes a scroll bar when another takes its place.
    // From here on v serves only as a yes or no and must not be dereferenced; the new bar is
    // fetched from the area again.
    if (v) {
        QVERIFY(qobject_cast<ThinScroller *>(area.verticalScrollBar()));
        QVERIFY(first.isNull() || first != area.verticalScrollBar());
    }
}

// The row with a maximum of 0 is the edge case of a bar with nothing to scroll. The dark and
// disabled rows make sure that the kept pictures depend on palette and state, not just on size.
void TestUiKit::cachedScrollBarLooksAsTheStyles_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("maximum");
    QTest::newRow("vertical") << int(Qt::Vertical) << false << true << 1000;
    QTest::newRow("vertical, dark") << int(Qt::Vertical) << true << true << 1000;
    QTest::newRow("vertical, disabled") << int(Qt::Vertical) << false << false << 1000;
    QTest::newRow("vertical, nothing to scroll") << int(Qt::Vertical) << false << true << 0;
    QTest::newRow("horizontal") << int(Qt::Horizontal) << false << true << 1000;
}

// The bar and its knob drawn apart and kept, then put together, look as the style draws the
// whole bar, wherever the knob is; a moved knob draws nothing again, a new palette does.
void TestUiKit::cachedScrollBarLooksAsTheStyles()
{
    QFETCH(int, orientation);
    QFETCH(bool, dark);
    QFETCH(bool, enabled);
    QFETCH(int, maximum);
    QApplication::setPalette(
        KitStyle::palette(dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light));
    QScrollBar plain(static_cast<Qt::Orientation>(orientation));
    CachedScrollBar cached(static_cast<Qt::Orientation>(orientation));
    const QSize size = orientation == Qt::Vertical ? QSize(16, 400) : QSize(400, 16);
    // Both bars get the same range, page, state and size, so the plain one can serve as the
    // reference for whatever the style draws.
    for (QScrollBar *bar : std::initializer_list<QScrollBar *> {&plain, &cached}) {
        bar->setRange(0, maximum);
        bar->setPageStep(300);
        bar->setEnabled(enabled);
        bar->resize(size);
    }
    // Grabs both bars afresh at each call and compares pixel by pixel, alpha included. Both have
    // to stand at the same value, or the knobs will differ.
    const auto sameLook = [&] {
        const QImage want = plain.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage got = cached.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (want.size() != got.size())
            return false;
        // Blending the knob onto the bar in two steps may round an edge pixel differently.
        for (int y = 0; y < want.height(); ++y) {
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = want.pixel(x, y);
                const QRgb b = got.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2
                    || std::abs(qBlue(a) - qBlue(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
                    return false;
            }
        }
        return true;
    };
    // For a maximum of 1000 these are 0, 333, 507 and 1000: both ends, where the style may draw
    // differently, and two places between. For a maximum of 0 the 7 is clamped to 0 by the scroll
    // bar itself.
    for (const int value : {0, maximum / 3, maximum / 2 + 7, maximum}) {
        plain.setValue(value);
        cached.setValue(value);
        QVERIFY2(sameLook(), qPrintable(QStringLiteral("at %1").arg(value)));
    }
    // Between the ends the bar's picture stays; the knob's keeps its length.
    cached.setValue(maximum / 3);
    // This grab draws whatever is still needed for a position between the ends, so the count taken
    // next is a settled baseline. Without it the first drawing would be blamed on the move that
    // follows.
    cached.grab();
    const int drawn = cached.drawnPictures();
    cached.setValue(maximum / 2);
    cached.grab();
    QCOMPARE(cached.drawnPictures(), drawn);

    const QImage before = plain.grab().toImage();
    QApplication::setPalette(
        KitStyle::palette(dark ? KitStyle::Scheme::Light : KitStyle::Scheme::Dark));
    // Lets pending events from the palette change reach the bars before they are grabbed again.
    QCoreApplication::processEvents();
    // The loop above left this bar at the maximum while the cached one has since moved to the
    // middle; they are lined up again for the comparison.
    plain.setValue(maximum / 2);
    QVERIFY(plain.grab().toImage() != before);
    QVERIFY(sameLook());
    QVERIFY(cached.drawnPictures() > drawn);
}

void TestUiKit::themePicker()
{
    // No theme has the id "teal". The picker falls back to showing Ocean, but it does not pretend
    // that Ocean is selected, so no cell gets a ring.
    ThemeSwatchPicker picker(QStringLiteral("teal"));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.shownTheme().name, QStringLiteral("Ocean"));
    picker.click();
    QVERIFY(picker.isShowing());
    const auto cells = picker.cells();
    QCOMPARE(cells.size(), 8);
    // Gathers the distinct y positions; eight cells over two rows make two entries, in top-down
    // order.
    QList<int> rows;
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(cells[i]->themeID(), ConnectionTheme::all()[i].id);
        QCOMPARE(cells[i]->toolTip(), ConnectionTheme::all()[i].name);
        QCOMPARE(cells[i]->ringWidth(), 0.0); // the stored id is in no row
        if (!rows.contains(cells[i]->y()))
            rows.append(cells[i]->y());
        // The cells stand four to a row, so the first of each row, 0 and 4, has no left neighbour
        // to measure from. Elsewhere the step is a cell width of 34 and a gap of 14, 48 in all;
        // the rows are 30 + 14 = 44 apart.
        if (i % 4)
            QCOMPARE(cells[i]->x() - cells[i - 1]->x(), 34 + 14);
    }
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1] - rows[0], 30 + 14);
    QSignalSpy picked(&picker, &ThemeSwatchPicker::selectionChanged);
    // Cells follow the order of ConnectionTheme::all(), so the index fixes the theme: number 5 is
    // rose. A change in that order has to be followed here and in the next test.
    QTest::mouseClick(cells[5], Qt::LeftButton);
    QCOMPARE(picker.selection(), QStringLiteral("rose"));
    QCOMPARE(picked.count(), 1);
    QVERIFY(!picker.isShowing());
}

// The counterpart with a known id: only the cell of the stored theme has a ring, 2.5 wide. The
// second half checks that the palette closes both after a pick and on a second click on the
// picker.
void TestUiKit::themePickerRingsTheStoredTheme()
{
    ThemeSwatchPicker picker(QStringLiteral("gold"));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.shownTheme().name, QStringLiteral("Gold"));
    picker.click();
    for (ThemeSwatchCell *cell : picker.cells())
        QCOMPARE(cell->ringWidth(), cell->themeID() == QLatin1String("gold") ? 2.5 : 0.0);
    // Picking the selected theme writes it again and closes the palette.
    QSignalSpy picked(&picker, &ThemeSwatchPicker::selectionChanged);
    // Index 4 is gold, the theme already stored. The signal must come all the same, so a listener
    // cannot take selectionChanged as proof that the value is a new one.
    QTest::mouseClick(picker.cells()[4], Qt::LeftButton);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.first().first().toString(), QStringLiteral("gold"));
    QVERIFY(!picker.isShowing());
    picker.click();
    QVERIFY(picker.isShowing());
    picker.click();
    QVERIFY(!picker.isShowing());
}

void TestUiKit::backdropRender()
{
    struct Probe
    {
        bool dark;
        QPoint at;
        QColor expected;
    };
    // The size puts the far corner at pixel (160, 100), the second place probed for each scheme.
    const QSize size(161, 101);
    // Turns a share of 1 into a channel value. In light, the corner's red of 0.86 under 18 % white
    // is 0.86 * 0.82 + 0.18 = 0.8852, so 226. In dark, 0.1384 under 12 % black is 0.1384 * 0.88,
    // so 31.
    const auto scaled = [](double v) {
        return qRound(v * 255);
    };
    // Corner colours are the mesh points under the overlay: white at 18 % or black at 12 %.
    const QList<Probe> probes {
        {false, {0, 0}, QColor(scaled(0.86 * 0.82 + 0.18), scaled(0.90 * 0.82 + 0.18), 255)},
        {false, {160, 100}, QColor(255, 255, 255)},
        {true, {0, 0}, QColor(scaled(0.1384 * 0.88), scaled(0.147 * 0.88), scaled(0.184 * 0.88))},
        {true, {160, 100}, QColor(scaled(0.06 * 0.88), scaled(0.07 * 0.88), scaled(0.10 * 0.88))},
    };
    for (const Probe &probe : probes) {
        const QImage image = KitGradient::render(ConnectionTheme::defaultTheme(), probe.dark, size);
        QCOMPARE(image.size(), size);
        const QColor actual = image.pixelColor(probe.at);
        QVERIFY2(qAbs(actual.red() - probe.expected.red()) <= 2
                     && qAbs(actual.green() - probe.expected.green()) <= 2
                     && qAbs(actual.blue() - probe.expected.blue()) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(actual.name(), probe.expected.name())));
    }
    // The theme's wash shows: rose is redder than ocean at the top-left.
    const QColor rose
        = KitGradient::render(ConnectionTheme::lookup("rose"), false, size).pixelColor(0, 0);
    const QColor ocean
        = KitGradient::render(ConnectionTheme::defaultTheme(), false, size).pixelColor(0, 0);
    QVERIFY(rose.red() > ocean.red() && rose.blue() < ocean.blue());
}

// A fade needs two things, a shown backdrop and a theme with another id; each is left out in turn
// before the real change. The end checks that switching the scheme keeps the theme.
void TestUiKit::backdropCrossFadeAndScheme()
{
    KitGradient backdrop;
    backdrop.resize(120, 80);
    // Not shown: a theme change just swaps.
    backdrop.setTheme(ConnectionTheme::lookup("violet"));
    QVERIFY(!backdrop.isCrossFading());
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    backdrop.setTheme(ConnectionTheme::lookup("violet"));
    QVERIFY(!backdrop.isCrossFading()); // same id: nothing to replace
    backdrop.setTheme(ConnectionTheme::lookup("emerald"));
    QVERIFY(backdrop.isCrossFading());
    // theme already names the new theme while the old picture is still fading out.
    QCOMPARE(backdrop.theme().id, QStringLiteral("emerald"));
    // Five seconds is only the upper limit: the macro polls and goes on as soon as the fade has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(!backdrop.isCrossFading(), 5000);

    QVERIFY(!backdrop.isDarkScheme());
    const QColor light = backdrop.grab().toImage().pixelColor(60, 40);
    backdrop.setPalette(KitStyle::palette(KitStyle::Scheme::Dark));
    QVERIFY(backdrop.isDarkScheme());
    const QColor dark = backdrop.grab().toImage().pixelColor(60, 40);
    QVERIFY(dark.lightness() < 60 && light.lightness() > 200);
    QCOMPARE(backdrop.theme().id, QStringLiteral("emerald"));
}

// Light and dark switch after start-up: a palette the desktop sets on the application gives
// way to the kit's palette of its scheme, a theme change reads the desktop's scheme again,
// and the backdrop and the controls over it repaint in the new colours.
void TestUiKit::appearanceFollowsTheDesktop()
{
    // From here on the kit reacts to what happens to the application. The test then plays the
    // desktop twice, once by setting a palette and once by sending a theme change.
    KitStyle::followDesktop(*qApp);
    QWidget page;
    page.resize(200, 120);
    auto *backdrop = new KitGradient(ConnectionTheme::defaultTheme(), &page);
    backdrop->resize(page.size());
    auto *toggle = new ReadOnlyToggle(true, &page);
    toggle->move(20, 20);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    int paints = 0;
    // Counts the paint events of the object it is installed on and returns false, so each event
    // still reaches its target and the backdrop really repaints. It writes to a counter on the
    // stack, so that counter is declared before it.
    struct PaintCounter : QObject
    {
        int &count;
        explicit PaintCounter(int &c) : count(c) { }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    backdrop->installEventFilter(&counter);
    // Near the bottom right, well away from the toggle at (20, 20), so the pixel belongs to the
    // backdrop alone.
    const QColor light = backdrop->grab().toImage().pixelColor(180, 100);

    // Built from a single dark colour, from which Qt derives the other roles. It is not the kit's
    // own palette: the kit has to recognise it as dark and put its own dark palette in its place.
    QPalette foreign(QColor(25, 25, 30));
    QApplication::setPalette(foreign);
    QTRY_VERIFY(QApplication::palette() == KitStyle::palette(KitStyle::Scheme::Dark));
    // A paint queued before the change may come first: the scheme is waited for itself.
    QTRY_VERIFY(backdrop->isDarkScheme());
    QTRY_VERIFY(paints > 0);
    QVERIFY(KitColors::isDark(toggle));
    const QColor dark = backdrop->grab().toImage().pixelColor(180, 100);
    QVERIFY2(dark.lightness() < 60 && light.lightness() > 200,
             qPrintable(QStringLiteral("%1 %2").arg(dark.name(), light.name())));

    // The desktop's theme changed: its own scheme (light here) comes back.
    paints = 0;
    QEvent themeChange(QEvent::ThemeChange);
    // A desktop theme change reaches a window and not the application, so it is sent to the page's
    // native window. That handle exists only because the page has been shown.
    QCoreApplication::sendEvent(page.windowHandle(), &themeChange);
    QTRY_VERIFY(QApplication::palette() == KitStyle::palette(KitStyle::Scheme::Light));
    QTRY_VERIFY(!backdrop->isDarkScheme());
    QTRY_VERIFY(paints > 0);
    backdrop->removeEventFilter(&counter);
}

// The same path comes at three widths: at 300 it only wraps, at 120 and 30 it has to lose its
// middle. Its folder names hold no blanks, so ordinary word wrapping would find few places to
// break.
void TestUiKit::middleElidedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shortened");
    const QString path = QStringLiteral(
        "/home/someone/.local/share/Vantorel/a-rather-long-folder-name/another-one-below-it/"
        "and-yet-another-level/Vantorel.store");
    QTest::newRow("fits on one line") << QStringLiteral("/data/Vantorel.store") << 400 << false;
    QTest::newRow("wraps onto lines without blanks") << path << 300 << false;
    QTest::newRow("too long for three lines") << path << 120 << true;
    QTest::newRow("very narrow") << path << 30 << true;
    QTest::newRow("emoji pairs stay whole")
        << QString::fromUtf8("/x/😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀/y") << 60 << true;
}

// Checks properties of the result and not exact strings, since the break points depend on the font
// at hand: at most three lines, none too wide, and nothing missing but the middle.
void TestUiKit::middleElidedLines()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, shortened);
    const QFontMetrics metrics(KitFonts::monospaced(KitFonts::kCaption));
    const QString shown = KitText::middleElidedLines(text, metrics, width, 3);
    const QStringList lines = shown.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() <= 3, qPrintable(shown));
    for (const QString &line : lines) {
        // A line may be wider than allowed only when it holds no more than two UTF-16 units, one
        // character or one surrogate pair, which cannot be divided further at a width like 30.
        QVERIFY2(metrics.horizontalAdvance(line) <= width || line.size() <= 2, qPrintable(line));
        // A line that starts with the second half of a surrogate pair, or ends with the first,
        // would mean that an emoji was torn in two by a break.
        QVERIFY(!line.isEmpty() && !line.front().isLowSurrogate());
        QVERIFY(!line.back().isHighSurrogate());
    }
    const QString joined = lines.join(QString());
    QCOMPARE(joined.contains(QChar(0x2026)), shortened);
    // When nothing had to go, the line breaks are the only addition, so joining the lines must
    // give the text back unchanged.
    if (!shortened) {
        QCOMPARE(joined, text);
        return;
    }
    // Both ends of the path stay; the middle gives way.
    const qsizetype cut = joined.indexOf(QChar(0x2026));
    QVERIFY(text.startsWith(joined.left(cut)));
    QVERIFY(text.endsWith(joined.mid(cut + 1)));
    QVERIFY(cut > 0 && joined.size() - cut > 1);
    // No layout yet: the text as it is.
    QCOMPARE(KitText::middleElidedLines(text, metrics, 0, 3), text);
}

// Follows a small value from raw text to coloured layout. The formatted text is there as soon as
// the view is made; the colours come later from a separate pass, announced by colorsApplied.
void TestUiKit::jsonViewShowsTextThenColours()
{
    JSONTreeView view(QStringLiteral(R"({"b":[1,true],"a":"x"})"));
    JSONTextView *text = view.textView();
    // The layout sorts the keys, so "a" comes before "b" although the raw text has them the other
    // way round, and it indents by two spaces per level.
    const QString expected
        = QStringLiteral("{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    true\n  ]\n}");
    QCOMPARE(text->shownText(), expected);
    QCOMPARE(text->toPlainText(), expected);
    QVERIFY(text->isReadOnly());
    QVERIFY(qobject_cast<ThinScroller *>(text->verticalScrollBar()));
    // Only the vertical bar is replaced by the thin one; the horizontal bar stays as it was.
    QVERIFY(!qobject_cast<ThinScroller *>(text->horizontalScrollBar()));
    QCOMPARE(text->font().family(), KitFonts::monospaced(12).family());
    QCOMPARE(text->document()->documentMargin(), 8.0);

    QSignalSpy applied(text, &JSONTextView::colorsApplied);
    QVERIFY(applied.wait(5000));
    QCOMPARE(text->appliedRuns(), JSONLayout::highlightedJSON(view.raw())->runs);
    QTextDocument *doc = text->document();
    // A line break counts as one character in the document, so offsets found in the expected
    // string can be used as document positions. Keys, strings, numbers, literals and brackets each
    // have their own colour; position 2 is the first blank of the indentation and keeps the label
    // colour.
    QCOMPARE(foregroundAt(doc, expected.indexOf("\"a\"")), KitColors::systemBlue(false));
    QCOMPARE(foregroundAt(doc, expected.indexOf("\"x\"")), KitColors::systemGreen(false));
    QCOMPARE(foregroundAt(doc, expected.indexOf("1")), KitColors::systemPurple(false));
    QCOMPARE(foregroundAt(doc, expected.indexOf("true")), KitColors::systemOrange(false));
    QCOMPARE(foregroundAt(doc, 0), KitColors::secondary(false));
    QCOMPARE(foregroundAt(doc, 2), JSONTextView::labelColor(false)); // indentation
}

// Text that does not parse is shown untouched. The pass still has to end, so isColoring is waited
// on, and it must leave no runs behind.
void TestUiKit::jsonViewLeavesNonJSONPlain()
{
    JSONTextView view;
    const QString raw = QStringLiteral("not json {");
    view.apply(raw);
    QCOMPARE(view.toPlainText(), raw);
    QTRY_VERIFY(!view.isColoring());
    QVERIFY(view.appliedRuns().isEmpty());
    QCOMPARE(foregroundAt(view.document(), 0), JSONTextView::labelColor(false));
}

// Qt's raster engine splits a large fill over the global pool and waits for every piece: work
// of ours that took all its threads made a paint wait until that work ended.
void TestUiKit::aPaintDoesNotWaitForBackgroundWork()
{
    // Two more tasks than the pool has threads, so that each thread is taken and some work is
    // still queued. The lower bound of 1 keeps the number sensible should the pool report no
    // threads.
    const int held = std::max(backgroundPool().maxThreadCount(), 1) + 2;
    QSemaphore gate;
    QList<QFuture<void>> work;
    for (int i = 0; i < held; ++i)
        work.append(runInBackground([&gate] { gate.acquire(); }));
    // Should the paint wait for the work after all, the work is let go after a while, so the
    // test fails rather than hangs.
    std::promise<void> painted;
    std::atomic<bool> letGo {false};
    // Waits in a plain thread outside the pools until the paint is done or 30 seconds have passed,
    // then hands out one permit per held task. Only the timeout sets letGo, so the flag tells
    // afterwards whether the paint had to be rescued.
    std::thread releaser([&gate, &letGo, held, done = painted.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout)
            letGo = true;
        gate.release(held);
    });
    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // 1600 by 1600 is over 2.5 million pixels, a fill large enough for the engine to split up. The
    // half-transparent colour makes it blend and not merely overwrite.
    painter.fillRect(image.rect(), QColor(10, 20, 30, 128));
    painter.end();
    // Read before the promise is kept, so it tells how things stood when the paint ended.
    const bool paintedFirst = !letGo;
    painted.set_value();
    releaser.join();
    // The tasks refer to gate on this function's stack, so all of them must be finished before it
    // returns.
    backgroundPool().waitForDone();
    // Comes last on purpose. QVERIFY returns from the function when it fails; before the join that
    // would destroy a running std::thread, which ends the whole program, and leave tasks waiting
    // on a semaphore that is gone.
    QVERIFY(paintedFirst);
}

// Holds the first text's colour pass at a gate, shows a second text and lets that one finish, then
// opens the gate. The late result belongs to a text no longer shown, so it must be dropped: its
// offsets would colour the wrong characters.
void TestUiKit::jsonViewDropsAStaleColourPass()
{
    JSONTextView view;
    // Shared with the highlighter's copy, so the semaphore lives on for a background pass that
    // outlasts this function. It starts with no permits, so the slow pass blocks on its first
    // acquire.
    auto gate = std::make_shared<QSemaphore>(0);
    const QString slow = QStringLiteral("[1, 2, 3]");
    view.setHighlighterForTesting([gate, slow](const QString &raw) {
        if (raw == slow)
            gate->acquire();
        return JSONLayout::highlightedJSON(raw);
    });
    QSignalSpy applied(&view, &JSONTextView::colorsApplied);
    view.apply(slow);
    // The formatted text is there although the highlighter is still blocked, so showing it does
    // not wait for the colour pass.
    QCOMPARE(view.toPlainText(), QStringLiteral("[\n  1,\n  2,\n  3\n]"));
    const QString fresh = QStringLiteral(R"({"k": false})");
    view.apply(fresh);
    QCOMPARE(view.toPlainText(), QStringLiteral("{\n  \"k\": false\n}"));
    // This has to be the fresh text's pass, as the slow one cannot get past the gate before the
    // release below.
    QVERIFY(applied.wait(5000));
    QCOMPARE(view.appliedRuns(), JSONLayout::highlightedJSON(fresh)->runs);
    gate->release();
    // First the slow pass ends in the background, then the event loop gets the chance to deliver
    // its result, with a second round for anything the first one posted. Without this the count of
    // 1 would prove nothing, since the stale result might still be on its way.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(view.appliedRuns(), JSONLayout::highlightedJSON(fresh)->runs);
    QCOMPARE(view.currentRaw(), std::optional<QString>(fresh));
}

void TestUiKit::jsonViewSameTextTwiceDoesNothing()
{
    JSONTextView view;
    QSignalSpy applied(&view, &JSONTextView::colorsApplied);
    view.apply(QStringLiteral("[null]"));
    QVERIFY(applied.wait(5000));
    // The view compares with the text it already shows and stops there: no new pass starts and the
    // colours are not wiped in between. Position 4 is the n of null, after the bracket, the line
    // break and two blanks.
    view.apply(QStringLiteral("[null]"));
    QVERIFY(!view.isColoring());
    QCOMPARE(view.appliedRuns().size(), 4);
    QCOMPARE(foregroundAt(view.document(), 4), KitColors::secondary(false)); // null stays coloured
    QCoreApplication::processEvents();
    QCOMPARE(applied.count(), 1);
}

void TestUiKit::jsonViewLaysOutLargeTextsOffTheMainThread()
{
    JSONTextView view;
    // The numbers 0 to 19999 take 88890 digits; with 19999 commas and two brackets that makes
    // 108891 characters, well above the 65536 checked below.
    QString raw = QStringLiteral("[");
    for (int i = 0; i < 20000; ++i)
        raw += QStringLiteral("%1%2").arg(i ? QStringLiteral(",") : QString()).arg(i);
    raw += QLatin1Char(']');
    QVERIFY(raw.size() > 64 * 1024);
    QSignalSpy applied(&view, &JSONTextView::colorsApplied);
    view.apply(raw);
    // A text of this size is first shown raw, and the formatted one takes its place once the
    // background work is done. A small text is formatted right away, as the first of these tests
    // shows.
    QCOMPARE(view.shownText(), raw); // shown at once as it is
    QVERIFY(applied.wait(30000));
    const QString pretty = *JSONLayout::prettyPrinted(raw);
    QCOMPARE(view.toPlainText(), pretty);
    QCOMPARE(view.appliedRuns(), JSONLayout::highlightedJSON(raw)->runs);
    // The runs were laid on in pieces, the last ones too.
    QCOMPARE(foregroundAt(view.document(), int(pretty.lastIndexOf(QStringLiteral("19999")))),
             KitColors::systemPurple(false));
}

// A block is what stands between two line breaks, so this gives the longest line Qt has to lay out
// in one go. An empty document gives an empty string.
static QString longestBlock(const QTextDocument *document)
{
    QString longest;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text().size() > longest.size())
            longest = block.text();
    }
    return longest;
}

// Qt lays out a whole line at once: a value on one long line is cut for the layout, and a
// copy still holds the value as it is.
void TestUiKit::jsonViewCutsLongLinesAndCopiesThemWhole_data()
{
    QTest::addColumn<QString>("raw");
    QString numbers = QStringLiteral("[");
    for (int i = 0; i < 12000; ++i)
        numbers += QStringLiteral("%1%2").arg(i ? QStringLiteral(",") : QString()).arg(i);
    numbers += QLatin1Char(']');
    QTest::newRow("numbers, cut after commas") << numbers;
    // No comma or space to cut after, and a character outside the basic plane at every cut.
    QString word;
    // Each round adds three UTF-16 units, the letter and a surrogate pair, so the word ends at
    // 5001 units. Two of every three units belong to a pair, which makes a careless cut likely to
    // split one.
    while (word.size() < 5000)
        word += QStringLiteral("a\U0001F600");
    QTest::newRow("one long word") << QStringLiteral("[\"") + word + QStringLiteral("\"]");
}

void TestUiKit::jsonViewCutsLongLinesAndCopiesThemWhole()
{
    QFETCH(QString, raw);
    // The view still cuts long lines past the limit, but it neither formats nor colours the text.
    // The line breaks in the document are therefore only those added by the cuts.
    JSONTextView view(16); // past the colour limit: shown as it is
    view.apply(raw);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isColoring(), 30000);
    QCOMPARE(view.shownText(), raw);
    const QString display = view.toPlainText();
    QVERIFY(longestBlock(view.document()).size() <= JSONTextView::kPieceChars);
    // A copy, because remove changes the string in place and display is needed again below. The
    // raw text holds no line breaks of its own, so taking them all out must give it back.
    QString joined = display;
    QCOMPARE(joined.remove(QLatin1Char('\n')), raw);
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        QVERIFY(block.text().isEmpty() || !block.text().front().isLowSurrogate());

    view.selectAll();
    view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), raw);
    // A selection from inside one piece to inside another.
    QTextCursor cursor(view.document());
    cursor.setPosition(10);
    // Leaves out ten characters at each end, so the selection starts and stops inside a piece and
    // spans the cuts between. The copy must hold that stretch, display.size() - 20 units, without
    // the added breaks.
    cursor.setPosition(int(display.size()) - 10, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             display.mid(10, display.size() - 20).remove(QLatin1Char('\n')));
}

// The value is a string of 3000 characters in a text that is formatted and coloured. Cuts add line
// breaks, so each character behind one moves along in the document, and the colour runs, which
// count without the cuts, have to move with it.
void TestUiKit::jsonViewColoursPastACut()
{
    JSONTextView view;
    const QString raw = QStringLiteral(R"({"k":"%1","n":7})").arg(QString(3000, QLatin1Char('x')));
    QSignalSpy applied(&view, &JSONTextView::colorsApplied);
    view.apply(raw);
    QVERIFY(applied.wait(10000));
    QVERIFY(longestBlock(view.document()).size() <= JSONTextView::kPieceChars);
    // Positions are looked up in the text as displayed, cuts included. The first search finds the
    // last x with its closing quote and comma, which is the very end of the long string.
    const QString display = view.toPlainText();
    QTextDocument *doc = view.document();
    // Every character keeps its colour: the string's last piece, the key and number after it.
    QCOMPARE(foregroundAt(doc, int(display.indexOf(QStringLiteral("x\",")))),
             KitColors::systemGreen(false));
    QCOMPARE(foregroundAt(doc, int(display.indexOf(QStringLiteral("\"n\"")))),
             KitColors::systemBlue(false));
    QCOMPARE(foregroundAt(doc, int(display.indexOf(QLatin1Char('7')))),
             KitColors::systemPurple(false));
    view.selectAll();
    view.copy();
    // Below the limit a copy gives the formatted text with its own line breaks and without those
    // of the cuts; past the limit it gives the raw text.
    QCOMPARE(QGuiApplication::clipboard()->text(), *JSONLayout::prettyPrinted(raw));
}

void TestUiKit::jsonViewOverTheLimitStaysPlain()
{
    // The constructor's argument is the colour limit. At 16 the 21 characters below are over it,
    // which spares the test a large text.
    JSONTextView view(16);
    const QString raw = QStringLiteral(R"({"key":"value","n":1})"); // 21 bytes
    view.apply(raw);
    QCOMPARE(view.toPlainText(), raw); // past the limit it is not laid out either
    QTRY_VERIFY(!view.isColoring());
    QVERIFY(view.appliedRuns().isEmpty());
    QCOMPARE(view.toPlainText(), raw);
    QCOMPARE(foregroundAt(view.document(), 4), JSONTextView::labelColor(false));
}

void TestUiKit::jsonViewFollowsTheScheme()
{
    JSONTextView view;
    QSignalSpy applied(&view, &JSONTextView::colorsApplied);
    view.apply(QStringLiteral(R"({"a":1})"));
    QVERIFY(applied.wait(5000));
    QCOMPARE(foregroundAt(view.document(), 4), KitColors::systemBlue(false));
    // The raw text is the same, yet the new palette must start another colour pass, since the
    // colours are stored in the document. Position 4 is the opening quote of the key "a".
    view.setPalette(KitStyle::palette(KitStyle::Scheme::Dark));
    QVERIFY(applied.wait(5000));
    QCOMPARE(foregroundAt(view.document(), 4), KitColors::systemBlue(true));
}

// Besides the two palettes this makes sure that symbols the controls ask for by name exist and
// come out at the size asked for, and that an unknown name is reported as missing.
void TestUiKit::paletteSchemes()
{
    QVERIFY(!KitColors::isDark(KitStyle::palette(KitStyle::Scheme::Light)));
    QVERIFY(KitColors::isDark(KitStyle::palette(KitStyle::Scheme::Dark)));
    for (const QString &symbol :
         {QStringLiteral("checkmark"), QStringLiteral("return"),
          QStringLiteral("chevron.up.chevron.down"), QStringLiteral("lock.fill"),
          QStringLiteral("square.and.pencil")}) {
        QVERIFY2(KitSymbols::has(symbol), qPrintable(symbol));
        const QPixmap pixmap = KitSymbols::tinted(symbol, 16, Qt::red);
        QCOMPARE(pixmap.size(), QSize(16, 16));
    }
    QVERIFY(!KitSymbols::has(QStringLiteral("no.such.symbol")));
}

namespace {

// The mean colour of a pixmap's drawn pixels, weighed by their opacity.
QColor inkOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smooth edges count by their opacity: a pixel at alpha 0.5 adds half its colour and
            // half its weight, so the quotient is still the ink's own colour. Empty pixels add
            // nothing.
            r += c.redF() * c.alphaF();
            g += c.greenF() * c.alphaF();
            b += c.blueF() * c.alphaF();
            weight += c.alphaF();
        }
    }
    // Nothing was drawn, so there is nothing to divide by. The invalid colour returned reads as
    // black in the comparison below.
    if (weight == 0)
        return {};
    return QColor::fromRgbF(float(r / weight), float(g / weight), float(b / weight));
}

// Allows 12 of 255 per channel, enough for the rounding that smooth edges bring in. Alpha is left
// out of the comparison.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12
        && std::abs(a.blue() - b.blue()) <= 12;
}

} // namespace

void TestUiKit::symbolsFollowTheScheme_data()
{
    QTest::addColumn<QString>("symbol");
    // The home's "+", the export button and the console's Clear.
    QTest::newRow("plus") << QStringLiteral("plus");
    QTest::newRow("export") << QStringLiteral("square.and.arrow.up");
    QTest::newRow("trash") << QStringLiteral("trash");
}

void TestUiKit::symbolsFollowTheScheme()
{
    QFETCH(QString, symbol);
    // One icon, made once, as a button keeps it.
    const QIcon icon = KitSymbols::icon(symbol);
    QVERIFY(!icon.isNull());
    for (const auto scheme : {KitStyle::Scheme::Light, KitStyle::Scheme::Dark}) {
        const QPalette palette = KitStyle::palette(scheme);
        QApplication::setPalette(palette);
        const QColor ink = inkOf(icon.pixmap(QSize(16, 16)));
        QVERIFY2(near(ink, palette.color(QPalette::Active, QPalette::ButtonText)),
                 qPrintable(ink.name()));
        // The disabled pixmap takes its ink from the palette's disabled group, so it has to follow
        // the scheme as well.
        const QColor disabled = inkOf(icon.pixmap(QSize(16, 16), QIcon::Disabled));
        QVERIFY2(near(disabled, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                 qPrintable(disabled.name()));
    }
}

void TestUiKit::emptyStateSymbolFollowsTheScheme()
{
    KitEmptyState state(QStringLiteral("bookmark"), nullptr);
    // Texts that look like markup: shown as rich text they would lose their tags and turn the
    // entity into a plain ampersand. The loop at the end checks that each label is set to plain
    // text.
    state.setTexts(QStringLiteral("<b>t</b>"), QStringLiteral("&amp;"));
    state.resize(300, 200);
    state.show();
    auto *symbol = state.findChild<KitSymbolView *>(QStringLiteral("KitEmptyStateSymbol"));
    QVERIFY(symbol);
    QCOMPARE(symbol->color(), KitColors::secondary(false));
    QApplication::setPalette(KitStyle::palette(KitStyle::Scheme::Dark));
    // Nobody tells the symbol about the new scheme; it picks it up from the application's palette
    // change, which may take a turn of the event loop.
    QTRY_COMPARE(symbol->color(), KitColors::secondary(true));
    for (QLabel *label : state.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestUiKit::menuSeparatorsShowInBothSchemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestUiKit::menuSeparatorsShowInBothSchemes()
{
    QFETCH(bool, dark);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    KitStyle::apply(*app, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
    QMenu menu;
    menu.addAction(QStringLiteral("Rename"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Delete"));
    // popup returns at once, whereas exec would wait for the menu to close and the test could not
    // take its picture.
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    const QRect line = menu.actionGeometry(separator);
    const int x = line.center().x();
    // The separator's darkest or lightest row against the menu's ground beside it.
    const QColor ground = shot.pixelColor(x, line.top());
    int contrast = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        contrast
            = std::max(contrast, std::abs(shot.pixelColor(x, y).lightness() - ground.lightness()));
    QVERIFY2(contrast >= 20, qPrintable(QString::number(contrast)));
    menu.close();
}

void TestUiKit::untickedBoxesShowInBothSchemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestUiKit::disabledFilledButtonsReadAsOff_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// On the window it stands on, a disabled filled button shows neither the accent's colour nor
// the enabled label's white, and its label still stands out from its body.
void TestUiKit::disabledFilledButtonsReadAsOff()
{
    QFETCH(bool, dark);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    KitStyle::apply(*app, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
    // A disabled body is translucent, so what a user sees depends on the window below it. Both
    // buttons are therefore photographed on a filled window and not rendered alone.
    QWidget window;
    window.setAutoFillBackground(true);
    auto *enabled = new KitPrimaryActionButton(QStringLiteral("Save"), false, &window);
    auto *disabled = new KitPrimaryActionButton(QStringLiteral("Save"), false, &window);
    disabled->setEnabled(false);
    enabled->move(10, 10);
    disabled->move(10, 80);
    window.resize(200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    // Takes a point in a button's own coordinates and reads it from the shot of the whole window,
    // so the same probe works for both buttons.
    const auto at = [&](const QWidget *button, QPoint point) {
        return shot.pixelColor(button->mapTo(&window, point));
    };
    const QPoint bodyProbe(6, enabled->height() / 2);
    const QColor onBody = at(enabled, bodyProbe);
    const QColor offBody = at(disabled, bodyProbe);
    // The enabled button is the control: its strong colour proves that the probe hits the filled
    // body, so the low value on the disabled one means grey and not a missed target.
    QVERIFY2(onBody.hslSaturation() > 100, qPrintable(onBody.name()));
    QVERIFY2(offBody.hslSaturation() < 25, qPrintable(offBody.name()));
    // The label's brightest (or darkest) pixel against the body, and never the white of an
    // enabled label.
    const QRect label
        = disabled->rect().adjusted(FilledButtonStyle::kPaddingH, FilledButtonStyle::kPaddingV,
                                    -FilledButtonStyle::kPaddingH, -FilledButtonStyle::kPaddingV);
    int contrast = 0;
    int lightest = 0;
    // Scans the area inside the padding, where the label is. The largest difference from the body
    // tells whether the label can be read, and the lightest pixel whether it is still the white of
    // an enabled button.
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            const QColor pixel = at(disabled, QPoint(x, y));
            contrast = std::max(contrast, std::abs(pixel.lightness() - offBody.lightness()));
            lightest = std::max(lightest, pixel.lightness());
        }
    }
    QVERIFY2(contrast >= 35, qPrintable(QString::number(contrast)));
    QVERIFY2(lightest < 230, qPrintable(QString::number(lightest)));
    KitStyle::apply(*app, KitStyle::Scheme::Light);
}

// An unticked box's frame stands out from the window it is on.
void TestUiKit::untickedBoxesShowInBothSchemes()
{
    QFETCH(bool, dark);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    KitStyle::apply(*app, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
    QWidget window;
    window.setAutoFillBackground(true);
    auto *box = new QCheckBox(QStringLiteral("NULL"), &window);
    box->move(10, 10);
    window.resize(120, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    // The style answers in the box's own coordinates, so the rectangle is moved by the box's
    // position to match the shot of the window. The option has to be filled from the box first, as
    // the style works from its rectangle and state.
    const QRect indicator = box->style()
                                ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->pos());
    const QColor ground = window.palette().color(QPalette::Window);
    // The frame's column at the box's middle row, against the window.
    int contrast = 0;
    // Looks at the first three columns and keeps the strongest contrast, since a frame may start
    // with a faint smoothed pixel. The box is unticked, so the middle row holds no mark that could
    // be taken for the frame.
    for (int x = indicator.left(); x <= indicator.left() + 2; ++x)
        contrast = std::max(
            contrast,
            std::abs(shot.pixelColor(x, indicator.center().y()).lightness() - ground.lightness()));
    QVERIFY2(contrast >= 40, qPrintable(QString::number(contrast)));
}

// A sheet taller or wider than its window is fitted into it where its content can shrink;
// a sheet whose content cannot shrink makes the window grow, within the screen.
void TestUiKit::sheetsFitTheirWindow_data()
{
    // Each row gives the sizes asked for and the two sizes expected after fitting. In the second,
    // 560 is cut to the window's 400 and the window stays; in the third, the sheet keeps 420 and
    // the window grows from 300 to 420 while its width stays 700.
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("sheet");
    QTest::addColumn<bool>("fixedLayout");
    QTest::addColumn<QSize>("fittedSheet");
    QTest::addColumn<QSize>("grownWindow");
    QTest::newRow("fits already") << QSize(700, 500) << QSize(400, 300) << false << QSize(400, 300)
                                  << QSize(700, 500);
    QTest::newRow("taller than its window")
        << QSize(700, 400) << QSize(600, 560) << false << QSize(600, 400) << QSize(700, 400);
    QTest::newRow("content of a fixed size")
        << QSize(700, 300) << QSize(500, 420) << true << QSize(500, 420) << QSize(700, 420);
}

void TestUiKit::sheetsFitTheirWindow()
{
    QFETCH(QSize, window);
    QFETCH(QSize, sheet);
    QFETCH(bool, fixedLayout);
    QFETCH(QSize, fittedSheet);
    QFETCH(QSize, grownWindow);
    QWidget parent;
    parent.resize(window);
    parent.move(20, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto *dialog = new QDialog(&parent);
    dialog->setWindowModality(Qt::WindowModal);
    // Called before the sheet has a layout, a size or a window on screen; the fitting has to use
    // what the dialog is like when it opens, not at this call.
    kitFitSheet(*dialog);
    auto *layout = new QVBoxLayout(dialog);
    auto *content = new QWidget(dialog);
    if (fixedLayout) {
        // One pixel of margin on each side adds up to two, so the dialog comes out at exactly the
        // size in the row: 498 by 418 of content makes 500 by 420.
        content->setFixedSize(sheet - QSize(2, 2));
        layout->setContentsMargins(1, 1, 1, 1);
        // With this constraint the dialog takes the size its layout asks for and cannot be
        // resized, which makes it the sheet that will not shrink.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        content->setMinimumSize(100, 100);
        dialog->resize(sheet);
    }
    layout->addWidget(content);
    // open shows the sheet as modal and returns; exec would block here and the checks below would
    // wait for someone to close it.
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->size(), fittedSheet);
    QCOMPARE(parent.size(), grownWindow);
    QCOMPARE(dialog->geometry().center(), parent.geometry().center());
    dialog->reject();
}

// A sheet whose content grows while it shows (another page of a form) is centred on its
// window again, and the window grows where the sheet no longer fits.
void TestUiKit::aSheetThatGrowsStaysInItsWindow()
{
    QWidget parent;
    parent.resize(700, 400);
    parent.move(10, 10);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Both live on the stack, and the dialog is declared after its parent so that it is destroyed
    // first. The other way round the parent would delete a child that was not allocated with new.
    QDialog dialog(&parent);
    dialog.setWindowModality(Qt::WindowModal);
    kitFitSheet(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(&dialog);
    content->setFixedSize(300, 200);
    layout->addWidget(content);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.geometry().center(), parent.geometry().center());
    // 360 still fits the window's 400, so the sheet only has to be centred again. The 480 further
    // down does not, and then the window itself has to grow.
    content->setFixedSize(300, 360);
    QTRY_COMPARE(dialog.height(), 360);
    QTRY_COMPARE(dialog.geometry().center(), parent.geometry().center());
    content->setFixedSize(300, 480);
    QTRY_COMPARE(dialog.height(), 480);
    QTRY_VERIFY(parent.height() >= 480);
    QVERIFY(parent.geometry().contains(dialog.geometry()));
    dialog.reject();
}

void TestUiKit::aSheetFollowsItsWindowShrinking()
{
    QWidget parent;
    parent.resize(760, 560);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QDialog dialog(&parent);
    dialog.setWindowModality(Qt::WindowModal);
    kitFitSheet(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    auto *content = new QWidget(&dialog);
    content->setMinimumSize(200, 150);
    layout->addWidget(content);
    // The sheet's own maximum. Fitting must not lose it while it squeezes the sheet, which the
    // last comparison checks.
    dialog.setMaximumHeight(500);
    dialog.resize(700, 500);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(700, 500));
    // The sheet is now larger than its window in both directions and has to shrink while open,
    // from 700 by 500 to the window's 600 by 400. Its content asks for no more than 200 by 150, so
    // there is room to give.
    parent.resize(600, 400);
    QTRY_COMPARE(dialog.size(), QSize(600, 400));
    // Room again: back to what it asked for, within its own maximum.
    parent.resize(900, 700);
    // The earlier size has to be remembered across the squeeze: the sheet goes back to 700 by 500
    // and does not stop at 600 by 400 or fill the 900 by 700 window.
    QTRY_COMPARE(dialog.size(), QSize(700, 500));
    QCOMPARE(dialog.maximumHeight(), 500);
    dialog.reject();
}

// The entry point needs only the class declared above, so test bodies may follow it.
VANTOREL_WIDGET_TEST_MAIN(TestUiKit)
void TestUiKit::dividersFollowTheSchemeUntold()
{
    QWidget parent;
    auto *across = new KitDivider(&parent);
    auto *down = new KitDivider(&parent, Qt::Vertical);
    // Each line fixes its own thickness at one pixel, so only its length is set here and the other
    // measure is read back from the widget.
    across->setGeometry(0, 0, 40, across->height());
    down->setGeometry(0, 4, down->width(), 30);
    QCOMPARE(across->height(), 1);
    QCOMPARE(down->width(), 1);
    const auto painted = [](QWidget *line) {
        QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        // Painting the expected colour onto a clear pixel of the same format puts it through the
        // same rounding as the widget's own painting, which matters if the colour is translucent.
        // The painter is a temporary that ends with this statement, so the image can be read right
        // after.
        QPainter(&expected).fillRect(0, 0, 1, 1, KitColors::separator(KitColors::isDark(line)));
        return renderTransparent(line).pixelColor(0, 0) == expected.pixelColor(0, 0);
    };
    // Only the parent's palette changes: nobody restyles the lines.
    for (const KitStyle::Scheme scheme : {KitStyle::Scheme::Light, KitStyle::Scheme::Dark}) {
        parent.setPalette(KitStyle::palette(scheme));
        QCOMPARE(KitColors::isDark(across), scheme == KitStyle::Scheme::Dark);
        QVERIFY(painted(across));
        QVERIFY(painted(down));
    }
    // If both schemes had the same colour, the loop above would pass even for lines that never
    // look at the palette.
    QVERIFY(KitColors::separator(false) != KitColors::separator(true));
}

void TestUiKit::busyBarMovesOnlyWhileShown()
{
    QWidget window;
    auto *bar = new KitBusyIndicator(QSize(60, 6), KitBusyIndicator::Shape::bar, &window);
    QCOMPARE(bar->size(), QSize(60, 6));
    QCOMPARE(bar->shape(), KitBusyIndicator::Shape::bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The segment slides through: some frame shows the accent colour near the middle.
    const QColor accent = KitColors::accent(KitColors::isDark(bar));
    // (30, 3) is the middle of the 60 by 6 bar. The pixel has to equal the accent exactly, so a
    // smoothed edge of the segment does not count; polling goes on until its solid part comes by.
    QTRY_VERIFY_WITH_TIMEOUT(renderTransparent(bar).pixelColor(30, 3) == accent, 20000);
    bar->hide();
    // A hidden widget can still be rendered, so two pictures 400 ms apart show whether the
    // animation went on unseen. Were it still running, the segment would have moved between them.
    const QImage stopped = renderTransparent(bar);
    QTest::qWait(400);
    QCOMPARE(renderTransparent(bar), stopped);
}

#include "tst_ui_kit.moc"
