#pragma once

#include "ChatMenuButton.h"

#include "core/agents/LocalAgentLocator.h"
#include "core/agents/ProviderCatalogue.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>

namespace vantorel {

// Where the model menu finds what it offers; tests give their own.
struct ModelPickerSources
{
    // The providers to offer, asked afresh each time the menu opens or its face is drawn.
    std::function<ProviderList()> catalogue = [] {
        return availableProviders();
    };
    QSet<QString> localAgentIDs = localAgentProviderIDs();
};

// The chat's model menu: its face names the provider and model in use; its menu offers every
// model of every provider of the catalogue, grouped by how the provider is reached, and ends
// with "Configure AI provider…". It stores nothing: the owner passes the current choice in
// (and again after a change) and is told what the user picked.
class ModelPickerMenu : public ChatMenuButton
{
    Q_OBJECT
public:
    using SelectAction = std::function<void(const QString &providerID, const QString &modelID)>;
    using ConfigureAction = std::function<void()>;

    ModelPickerMenu(const QString &currentProviderID, const QString &currentModelID,
                    SelectAction onSelect, ConfigureAction onConfigure, QWidget *parent = nullptr,
                    ModelPickerSources sources = {});

    QString currentProviderID() const { return m_providerID; }
    QString currentModelID() const { return m_modelID; }
    void setCurrent(const QString &providerID, const QString &modelID);

    // Rebuilds the menu from the catalogue; done each time it is about to open.
    void rebuildMenu();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshLabel(const ProviderList &catalogue);
    void addProvider(QMenu &menu, const std::shared_ptr<const LLMProvider> &provider);
    void clearMenu();

    QString m_providerID;
    QString m_modelID;
    SelectAction m_onSelect;
    ConfigureAction m_onConfigure;
    ModelPickerSources m_sources;
    QList<QPointer<QMenu>> m_submenus;
};

} // namespace vantorel
