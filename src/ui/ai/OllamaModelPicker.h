#pragma once

#include "core/ai/OllamaPickerItems.h"
#include "core/ai/OllamaService.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace vantorel {

// The button that copies an "ollama pull" command and says "Copied" for a while.
class PullCopyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PullCopyButton(QString command, int copiedMilliseconds = 1000,
                            QWidget *parent = nullptr);

    const QString &command() const { return m_command; }
    bool isCopied() const { return m_copied; }
    void copy();

private:
    void setCopied(bool copied);

    QString m_command;
    int m_copiedMilliseconds;
    bool m_copied = false;
};

struct OllamaModelPickerOptions
{
    OllamaPicker::ScrollSizing sizing;
    int copiedMilliseconds = 1000;
    // Where "Suggest a model" leads; empty hides the link. Only an https address is opened.
    QString suggestURL;
    // Opens a web address; the desktop's browser unless a test records it.
    std::function<void(const QUrl &)> openURL;
    // How long typing of the server address must pause before that server is asked.
    std::chrono::milliseconds addressPause {600};
};

// Lists the models installed on the user's Ollama server, marks which of them can drive the
// assistant and lets the user choose one; suggests models to install with their pull command.
// Its one result is selectedModelID, which the host owns and binds to.
class OllamaModelPicker : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString selectedModelID READ selectedModelID WRITE setSelectedModelID NOTIFY
                   selectedModelIDChanged)
public:
    explicit OllamaModelPicker(const OllamaService &service, OllamaModelPickerOptions options = {},
                               QWidget *parent = nullptr);

    static QString defaultSuggestURL();

    const QString &selectedModelID() const { return m_selectedModelID; }
    void setSelectedModelID(const QString &id);

    // The server to ask, as typed in a host's field that is not saved yet, in place of the
    // stored address. A change is asked for once typing pauses; until that list comes, the
    // list shown is another server's and lists no selection.
    void setServerAddress(const QString &address);
    // The address loads ask now: the one set, else the stored one.
    QString serverAddress() const;

    const QList<OllamaModelInfo> &installed() const { return m_installed; }
    // Why the last load found no list, if it did not.
    OllamaService::Discovery::Problem problem() const { return m_problem; }
    // The selection names a compatible model of the last list, and that list came from the
    // address asked now: only then may a host go on with it. Changes come with loadingChanged
    // or selectedModelIDChanged.
    bool listsSelection() const;
    // The line the installed section shows while it holds no model.
    QString emptyListText() const;
    bool isLoading() const { return m_isLoading; }
    bool didLoad() const { return m_didLoad; }
    // Loads whatever didLoad says, unless a load runs.
    void refresh();

Q_SIGNALS:
    void selectedModelIDChanged();
    void loadingChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<OllamaModelPicker> self, OllamaService service,
                              quint64 generation);
    OllamaService serviceNow() const;
    void startLoad();
    void finishLoad(OllamaService::Discovery found, const QString &address, quint64 generation);
    void tapRow(const OllamaPickerItem &item);
    void rebuild();
    QWidget *makeHeader();
    QWidget *makeSections();
    QWidget *makeSection(const QString &title, const QString &subtitle,
                         const QList<OllamaPickerItem> &items, bool installedSection);
    QWidget *makeRow(const OllamaPickerItem &item);

    const OllamaService &m_service;
    OllamaModelPickerOptions m_options;
    QString m_selectedModelID;
    QList<OllamaModelInfo> m_installed;
    OllamaService::Discovery::Problem m_problem = OllamaService::Discovery::Problem::none;
    int m_status = 0;
    // Where the last list came from.
    QString m_address;
    std::optional<QString> m_serverAddress;
    // Bumped by every load and address change: only the newest load's list is shown.
    quint64 m_generation = 0;
    QTimer m_addressPause;
    bool m_isLoading = false;
    bool m_didLoad = false;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};

} // namespace vantorel
