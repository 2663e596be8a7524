/*
 * Wraps AISetupSections in a window-modal dialog with a title and buttons, and owns the model they
 * share. The constructor settles the services first, then creates the model, then the sections and
 * buttons that connect to it. Save, "Save anyway" and Return all end in the model, whose saved
 * signal closes the sheet through finish(); leaving without saving goes through reject(). The
 * stored state is loaded on the first show and not during construction.
 */
#include "AISetupView.h"

#include "AISetupParts.h"
#include "AISetupSections.h"
#include "OllamaModelPicker.h"
#include "core/agents/LocalAgentLocator.h"
#include "core/agents/ProviderCatalogue.h"
#include "core/ai/OllamaService.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"
#include "ui/tables/SegmentedPicker.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kInset = 24;
constexpr int kColumn = AISetupSections::kColumn;
// Checked at compile time: 412 of content plus an inset of 24 on both sides makes 460. Changing
// one of the three numbers alone stops the build.
static_assert(AISetupView::kWidth == AISetupSections::kColumn + 2 * kInset);

} // namespace

// Fills in the catalogue, the agent IDs and the validator lookup. Other members keep their
// defaults, which withAppCatalogue() relies on when it copies the caller's over.
AISetupServices AISetupView::appServices()
{
    AISetupServices services;
    services.catalogue = [] {
        return availableProviders();
    };
    services.agentIDs = localAgentProviderIDs();
    services.validatorLookup = [](const QString &id) {
        return llmProvider(id);
    };
    return services;
}

// The catalogue decides for the whole group. With one, the caller's services come back untouched;
// without one, its agent IDs and validator lookup are replaced as well, so the three always belong
// together. The defaults, the Ollama service and the check delay are carried over either way.
AISetupServices AISetupView::withAppCatalogue(AISetupServices services)
{
    if (services.catalogue)
        return services;
    AISetupServices app = appServices();
    app.defaults = services.defaults;
    app.ollama = services.ollama;
    app.checkDelay = services.checkDelay;
    return app;
}

QUrl AISetupView::installClaudeCodeURL()
{
    return AISetupSections::installClaudeCodeURL();
}

AISetupView::AISetupView(ModelContext &context, AISetupViewOptions options, QWidget *parent,
                         std::function<void()> dismiss)
    : QDialog(parent), m_dismiss(std::move(dismiss))
{
    options.services = withAppCatalogue(std::move(options.services));
    if (!options.openURL)
        options.openURL = [](const QUrl &url) {
            QDesktopServices::openUrl(url);
        };
    const OllamaService &ollama = options.ollama ? *options.ollama : OllamaService::shared();
    // The dialog is the model's parent, so the model lives as long as the sheet. It has to exist
    // before the sections, which keep a reference to it, and before makeButtons(), which connects
    // to it.
    m_model = new AISetupModel(context, std::move(options.services), this);

    setWindowTitle(QStringLiteral("Set up AI"));
    setWindowModality(Qt::WindowModal);
    kitFitSheet(*this);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kInset, kInset, kInset, kInset);
    // The dialog takes the layout's size hint as its fixed size, so it grows and shrinks as
    // sections, warnings and errors come and go, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    body->setFixedWidth(kColumn);
    outer->addWidget(body);

    layout->addWidget(makeHeader());
    // The build's address for "Suggest a model", unless the caller gave one.
    if (options.picker.suggestURL.isEmpty())
        options.picker.suggestURL = OllamaModelPicker::defaultSuggestURL();
    m_sections = new AISetupSections(*m_model, ollama, std::move(options.picker),
                                     std::move(options.openURL), body);
    layout->addWidget(m_sections);
    layout->addLayout(makeButtons());

    connect(m_sections, &AISetupSections::submitted, m_model, &AISetupModel::save);
    connect(m_model, &AISetupModel::changed, this, &AISetupView::refreshButtons);
    connect(m_model, &AISetupModel::saved, this, &AISetupView::finish);
    // changed has not been heard yet at this point, so the buttons get their first state directly.
    refreshButtons();
}

QWidget *AISetupView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = KitText::plainLabel(QStringLiteral("Set up AI"), header);
    title->setFont(KitFonts::system(22, QFont::DemiBold));
    layout->addWidget(title);
    m_subtitle = aiSetupToned(QStringLiteral("Choose what powers Vantorel's SQL."),
                              KitFonts::kCallout, AISetupTone::secondary, header);
    layout->addWidget(m_subtitle);
    return header;
}

// Cancel is wired to reject(), the same way out that Escape takes. The two save buttons call the
// model and close nothing; the sheet ends when saved arrives.
QLayout *AISetupView::makeButtons()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->addStretch(1);
    m_cancel = kitSecondaryButton(QStringLiteral("Cancel"), this);
    m_saveAnyway = kitSecondaryButton(QStringLiteral("Save anyway"), this);
    m_saveAnyway->setObjectName(QStringLiteral("saveAnyway"));
    m_save = new KitPrimaryActionButton(QStringLiteral("Save"), false, this);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_saveAnyway, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    connect(m_cancel, &QPushButton::clicked, this, &AISetupView::reject);
    connect(m_saveAnyway, &QPushButton::clicked, m_model, &AISetupModel::saveAnyway);
    connect(m_save, &QAbstractButton::clicked, m_model, &AISetupModel::save);
    return row;
}

SegmentedPicker *AISetupView::sourcePicker() const
{
    return m_sections->sourcePicker();
}

KitField *AISetupView::keyField() const
{
    return m_sections->keyField();
}

KitField *AISetupView::serverField() const
{
    return m_sections->serverField();
}

AISetupStatusLine *AISetupView::checkStatus() const
{
    return m_sections->checkStatus();
}

QComboBox *AISetupView::agentModelMenu() const
{
    return m_sections->agentModelMenu();
}

OllamaModelPicker *AISetupView::ollamaPicker() const
{
    return m_sections->ollamaPicker();
}

QList<AISetupProviderRow *> AISetupView::providerRows() const
{
    return m_sections->providerRows();
}

void AISetupView::refreshButtons()
{
    // A key check and a store both count as busy for the buttons, but the sections are locked for
    // the store alone. The user can therefore go on correcting a key while it is being checked.
    const bool busy = m_model->keyChecking() || m_model->isStoring();
    // The rows show the choice being saved and take no change until the key is written.
    m_sections->setEnabled(!m_model->isStoring());
    m_saveAnyway->setVisible(m_model->offersSaveAnyway());
    m_saveAnyway->setEnabled(!busy);
    m_save->setBusy(busy);
    m_save->setEnabled(m_model->saveEnabled());
}

void AISetupView::finish()
{
    kitCloseSheet(*this, m_dismiss, QDialog::Accepted);
}

// The model is cancelled before the sheet closes, so no running check outlives the user's decision
// to leave. The base reject() is not called; kitCloseSheet() does the closing with the Rejected
// result.
void AISetupView::reject()
{
    m_model->cancel();
    kitCloseSheet(*this, m_dismiss, QDialog::Rejected);
}

void AISetupView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again. Loading once keeps a later show from
    // replacing what the user has chosen or typed since.
    if (m_didLoad)
        return;
    m_didLoad = true;
    // Loading may change the selected provider, and refresh() would then ease the rows into it.
    // With animation off around the call, the stored choice simply stands there when the sheet
    // appears.
    m_sections->setAnimatesRows(false);
    m_model->loadInitialState();
    m_sections->setAnimatesRows(true);
}

// Handles Return when the focus is outside the two text fields, which catch it themselves. It is
// not handed on, because QDialog would answer Return by clicking its default button. Other keys go
// to QDialog, which turns Escape into reject().
void AISetupView::keyPressEvent(QKeyEvent *event)
{
    if (aiSetupIsPlainReturn(event)) {
        m_model->save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Redoes the toned labels of the sheet itself. The status colours inside the sections are renewed
// by their own changeEvent().
void AISetupView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    aiSetupRetone(this);
}

} // namespace vantorel
