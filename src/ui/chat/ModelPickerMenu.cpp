/*
 * Keeps a button's label and popup menu in step with a provider catalogue that is asked for again
 * on each use. Opening the popup fires aboutToShow, which empties the menu and fills it section by
 * section, with one submenu per provider, marked by the ids held at that moment. A pick changes
 * nothing here by itself: it calls the owner's callback, and the label and marks follow once the
 * owner hands the new ids to setCurrent.
 */
#include "ModelPickerMenu.h"

#include "core/agents/ModelMenuSections.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QMenu>

namespace vantorel {

ModelPickerMenu::ModelPickerMenu(const QString &currentProviderID, const QString &currentModelID,
                                 SelectAction onSelect, ConfigureAction onConfigure,
                                 QWidget *parent, ModelPickerSources sources)
    : ChatMenuButton(QStringLiteral("cpu"), parent),
      m_providerID(currentProviderID),
      m_modelID(currentModelID),
      m_onSelect(std::move(onSelect)),
      m_onConfigure(std::move(onConfigure)),
      m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("ModelPickerMenu"));
    connect(popupMenu(), &QMenu::aboutToShow, this, &ModelPickerMenu::rebuildMenu);
    refreshLabel(m_sources.catalogue());
}

// Redraws the label at once; marks in a menu already built stay as they were till rebuildMenu runs
// at the next opening.
void ModelPickerMenu::setCurrent(const QString &providerID, const QString &modelID)
{
    m_providerID = providerID;
    m_modelID = modelID;
    refreshLabel(m_sources.catalogue());
}

void ModelPickerMenu::showEvent(QShowEvent *event)
{
    // Ollama's models may have arrived since the face was last drawn.
    refreshLabel(m_sources.catalogue());
    ChatMenuButton::showEvent(event);
}

void ModelPickerMenu::refreshLabel(const ProviderList &catalogue)
{
    setLabel(modelMenuLabel(m_providerID, m_modelID, catalogue));
}

void ModelPickerMenu::rebuildMenu()
{
    clearMenu();
    // One copy serves both the label and the sections, so the two cannot disagree within a
    // rebuild.
    const ProviderList catalogue = m_sources.catalogue();
    refreshLabel(catalogue);
    QMenu &menu = *popupMenu();
    for (const ModelMenuSection &section : modelMenuSections(catalogue, m_sources.localAgentIDs)) {
        addTitle(menu, section.title);
        for (const std::shared_ptr<const LLMProvider> &provider : section.providers)
            addProvider(menu, provider);
    }
    menu.addSeparator();
    menu.addAction(KitSymbols::icon(QStringLiteral("gearshape")),
                   QStringLiteral("Configure AI provider…"), this, [this] {
                       if (m_onConfigure)
                           m_onConfigure();
                   });
}

void ModelPickerMenu::addProvider(QMenu &menu, const std::shared_ptr<const LLMProvider> &provider)
{
    const QString providerID = provider->id();
    const bool current = providerID == m_providerID;
    auto *submenu = new QMenu(KitText::menuText(provider->shortLabel()), &menu);
    submenu->setObjectName(providerID);
    submenu->setIcon(markIcon(current));
    m_submenus.append(submenu);
    for (const LLMModel &model : provider->models()) {
        QAction *entry = submenu->addAction(KitText::menuText(modelMenuEntryText(model)));
        // The provider has to match as well as the model, so the same model id offered by a second
        // provider stays unmarked.
        entry->setIcon(markIcon(model.isCompatible && current && model.id == m_modelID));
        if (!model.isCompatible) {
            entry->setEnabled(false);
            continue;
        }
        // The ids are captured by value because the entry is triggered after the catalogue copy
        // that `model` refers into has gone out of scope.
        connect(entry, &QAction::triggered, this, [this, providerID, modelID = model.id] {
            if (m_onSelect)
                m_onSelect(providerID, modelID);
        });
    }
    menu.addMenu(submenu);
}

void ModelPickerMenu::clearMenu()
{
    popupMenu()->clear();
    // Submenus are children of the menu, which clear() leaves in place.
    for (const QPointer<QMenu> &submenu : std::as_const(m_submenus)) {
        if (submenu) {
            // Detached now, so the refilled menu no longer holds it as a child, but deleted from
            // the event loop, so a submenu still emitting a signal outlives that call.
            submenu->setParent(nullptr);
            submenu->deleteLater();
        }
    }
    m_submenus.clear();
}

} // namespace vantorel
