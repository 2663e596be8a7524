/*
 * Switches between three kinds of page: the engine picker, the connection form and the bulk
 * import. The form object reached through the flow holds the state: choosing an engine changes
 * that object, and its signals lead to showFormStep(), which builds or reuses the pane. Saving,
 * skipping and opening the sample are passed to the flow, and errors come back as signals that
 * fill the labels. The pane and its rows are replaced when the engine changes between SQLite and a
 * network engine, so they are held in QPointers.
 */
#include "OnboardingConnectionStep.h"

#include "core/connections/ConnectionForm.h"
#include "core/connections/ConnectionFormValues.h"
#include "core/onboarding/OnboardingFlow.h"
#include "ui/connections/ConnectionFormPane.h"
#include "ui/connections/ConnectionFormRows.h"
#include "ui/connections/DriverPickerView.h"
#include "ui/connections/ImportFromURLSheet.h"
#include "ui/connections/OpenPanel.h"
#include "ui/connections/TablePlusBulkImportView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QLabel *errorLine(const QString &name, QWidget *parent)
{
    QLabel *label = KitText::plainLabel(QString(), parent);
    label->setObjectName(name);
    label->setFont(KitFonts::system(KitFonts::kCallout));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitColors::systemRed(KitColors::isDark(parent)));
    label->setPalette(palette);
    label->hide();
    return label;
}

// An empty text hides the label, so clearing an error and showing one take the same path, and a
// hidden label takes no room in its layout.
void showError(QLabel *label, const QString &text)
{
    KitText::setPlainText(label, text);
    label->setVisible(!text.isEmpty());
}

// The panel used unless setKeyPanel() puts another in its place.
std::optional<QString> systemKeyPanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose an OpenSSH private key"), {}, true);
}

} // namespace

OnboardingConnectionStep::OnboardingConnectionStep(OnboardingFlow &flow, QWidget *parent)
    : QWidget(parent), m_flow(flow), m_keyPanel(&systemKeyPanel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_pickerPage = buildPickerPage();
    m_pages->addWidget(m_pickerPage);

    ConnectionForm &form = flow.connectionForm();
    connect(&form, &ConnectionForm::stepChanged, this, &OnboardingConnectionStep::showFormStep);
    // SQLite and network engines show different sections.
    connect(form.values(), &ConnectionFormValues::engineChanged, this, [this] {
        // During the picker step an engine change needs no pane yet; showFormStep() builds it for
        // the engine then set once the step moves on.
        if (m_flow.connectionForm().step() == ConnectionForm::Step::configure)
            showFormStep();
    });
    connect(&form, &ConnectionForm::saveErrorChanged, this,
            &OnboardingConnectionStep::showSaveError);
    connect(&flow, &OnboardingFlow::sampleErrorChanged, this,
            &OnboardingConnectionStep::showSampleError);
    // The signals report only later changes, so the page for the form's present step is chosen
    // here.
    showFormStep();
}

QWidget *OnboardingConnectionStep::buildPickerPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(12);
    // Capturing this reference by reference binds to the form itself and not to the local name, so
    // the callbacks stay valid after this method returns. They need the flow and its form to
    // outlive the picker.
    ConnectionForm &form = m_flow.connectionForm();
    m_picker = new DriverPickerView(
        QStringLiteral("Connect your database"), QStringLiteral("Choose a database to connect to."),
        [&form](DatabaseEngine engine) { form.selectEngine(engine); },
        [this] { m_flow.openSampleDatabase(); }, [this] { showTablePlusImport(); },
        {DatabaseEngine::postgres, DatabaseEngine::sqlite, DatabaseEngine::mysql,
         DatabaseEngine::sqlserver},
        page);
    layout->addWidget(m_picker, 1);
    m_sampleError = errorLine(QStringLiteral("sampleError"), page);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(ConnectionFormPane::kLeadingInset, 0, 32, 0);
    bottom->addWidget(m_sampleError, 1);
    m_skip = kitSecondaryButton(QStringLiteral("Skip for now"), page);
    m_skip->setObjectName(QStringLiteral("skipConnection"));
    connect(m_skip, &QPushButton::clicked, &m_flow, &OnboardingFlow::skipConnection);
    // While the error line is hidden the button's cell fills the row, and the alignment keeps the
    // button at the right edge.
    bottom->addWidget(m_skip, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(bottom);
    return page;
}

// The accessors are defined here because turning a QPointer into a plain pointer needs the
// complete type, which the header only declares. Those for the pane and its rows return null until
// the first pane is built.
ConnectionFormPane *OnboardingConnectionStep::pane() const
{
    return m_pane;
}

ConnectionImportBar *OnboardingConnectionStep::importBar() const
{
    return m_importBar;
}

ConnectionTestStatusRow *OnboardingConnectionStep::statusRow() const
{
    return m_status;
}

ConnectionActionRow *OnboardingConnectionStep::actionRow() const
{
    return m_actions;
}

QLabel *OnboardingConnectionStep::saveErrorLabel() const
{
    return m_saveError;
}

ImportFromURLSheet *OnboardingConnectionStep::importSheet() const
{
    return m_importSheet;
}

TablePlusBulkImportView *OnboardingConnectionStep::tablePlusView() const
{
    return m_tablePlus;
}

QWidget *OnboardingConnectionStep::currentPage() const
{
    return m_pages->currentWidget();
}

// Going back to the picker leaves the pane in the stack, so returning with the same sort of engine
// finds it as it was.
void OnboardingConnectionStep::showFormStep()
{
    if (m_flow.connectionForm().step() == ConnectionForm::Step::pickDriver) {
        m_pages->setCurrentWidget(m_pickerPage);
        return;
    }
    buildPane();
    m_pages->setCurrentWidget(m_pane);
}

void OnboardingConnectionStep::buildPane()
{
    ConnectionForm &form = m_flow.connectionForm();
    ConnectionFormValues *values = form.values();
    const bool sqlite = values->engine() == DatabaseEngine::sqlite;
    // Only a change to or from SQLite needs another pane: going from postgres to mysql keeps this
    // one, going from postgres to sqlite replaces it.
    if (m_pane && m_paneIsSQLite == sqlite)
        return;
    if (m_pane) {
        // Clearing the parent takes the old pane out of the stack at once. Deletion waits for the
        // event loop, since this method can run inside a signal handler such as the one for
        // engineChanged.
        m_pane->setParent(nullptr);
        m_pane->deleteLater();
    }
    m_paneIsSQLite = sqlite;

    // A first connection: no groups to offer, and nothing stored to hint at.
    ConnectionFormParts parts;
    parts.bindsEngine = true;
    parts.bindsFilePath = true;
    if (sqlite)
        parts.encryption = SQLiteEncryptionBindings {values, QString()};
    else
        parts.ssh = SSHFormBindings {values, [this] { chooseSSHKey(); }, QString()};
    // The host views are made before the pane because its constructor takes them. The members are
    // set in the same step, so the accessors point at the new rows and no longer at those of the
    // replaced pane.
    ConnectionFormPane::HostViews hostViews;
    hostViews.importBar = m_importBar = new ConnectionImportBar(form, [this] { showImportSheet(); });
    hostViews.status = m_status = new ConnectionTestStatusRow(form);
    hostViews.actions = buildActions();
    m_pane = new ConnectionFormPane(form.formTitle(), form.formSubtitle(), values, parts, false,
                                    hostViews, m_pages);
    m_pages->addWidget(m_pane);
    // With the pane as context both connections end when it is deleted, so rebuilding does not
    // pile up handlers.
    connect(&form, &ConnectionForm::valuesChanged, m_pane, [this] {
        m_pane->titleLabel()->setText(m_flow.connectionForm().formTitle());
        m_pane->subtitleLabel()->setText(m_flow.connectionForm().formSubtitle());
    });
    // The pane is disabled for as long as a save runs, so the values cannot be edited under it.
    connect(&form, &ConnectionForm::savingChanged, m_pane,
            [this] { m_pane->setEnabled(!m_flow.connectionForm().isSaving()); });
}

QWidget *OnboardingConnectionStep::buildActions()
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    ConnectionForm &form = m_flow.connectionForm();
    m_actions = new ConnectionActionRow(
        form,
        {[this] { m_flow.saveConnection(); }, [&form] { form.test(); },
         [this] { m_flow.skipConnection(); }, QStringLiteral("Skip for now")},
        holder);
    column->addWidget(m_actions);
    m_saveError = errorLine(QStringLiteral("saveError"), holder);
    column->addWidget(m_saveError);
    // The new label starts empty, and saveErrorChanged reports only later changes; an error the
    // form already holds has to be copied in.
    showSaveError();
    return holder;
}

void OnboardingConnectionStep::submit()
{
    ConnectionForm &form = m_flow.connectionForm();
    // On the picker or the import page this does nothing. Before the first pane m_pane is null
    // while the stack always has a current page, so the comparison fails then too.
    if (m_pages->currentWidget() == m_pane && form.canSave())
        m_flow.saveConnection();
}

void OnboardingConnectionStep::chooseSSHKey()
{
    // An unset panel counts as a cancelled one. Without a path, or with an empty one, the form
    // keeps the key it had.
    const std::optional<QString> path = m_keyPanel ? m_keyPanel(this) : std::nullopt;
    if (path && !path->isEmpty())
        m_flow.connectionForm().takeSSHKey(*path);
}

void OnboardingConnectionStep::showSaveError()
{
    // The signal can arrive before any pane exists, when there is no label yet. The sample error
    // needs no such check because the picker page is built once and kept.
    if (m_saveError)
        showError(m_saveError, m_flow.connectionForm().saveError().value_or(QString()));
}

void OnboardingConnectionStep::showSampleError()
{
    showError(m_sampleError, m_flow.sampleError());
}

void OnboardingConnectionStep::showImportSheet()
{
    // One sheet at a time: deletion on close resets the QPointer, which lets the next call open a
    // new one.
    if (m_importSheet)
        return;
    ConnectionForm &form = m_flow.connectionForm();
    m_importSheet = new ImportFromURLSheet(
        [&form](const ParsedConnectionURL &parsed) { form.applyParsedURL(parsed); }, this);
    m_importSheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the sheet must live on the heap and report through its callback.
    m_importSheet->open();
}

void OnboardingConnectionStep::showTablePlusImport()
{
    if (m_tablePlus)
        return;
    m_tablePlus = new TablePlusBulkImportView(
        m_flow.context(), QStringLiteral("Continue"), [this] { leaveTablePlusImport(); },
        // The imported connections wait on the home; none is opened for the user.
        [this](const TablePlusBulkImportView::Summary &) { m_flow.skipConnection(); }, false,
        m_pages);
    m_pages->addWidget(m_tablePlus);
    m_pages->setCurrentWidget(m_tablePlus);
}

void OnboardingConnectionStep::leaveTablePlusImport()
{
    // The picker is made current first, so the stack does not have to choose a page itself when
    // the import view leaves it.
    m_pages->setCurrentWidget(m_pickerPage);
    if (m_tablePlus) {
        m_tablePlus->setParent(nullptr);
        // The view's own callback leads here, so deleting it directly would destroy it while its
        // code is still running.
        m_tablePlus->deleteLater();
    }
}

} // namespace vantorel
