#pragma once

#include "core/explorer/ExplorerDrawerState.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QStackedWidget;
class QToolButton;

namespace vantorel {

class ExplorerDetail;
class ExplorerRankedList;
class ExplorerTree;
class ModelContext;
class WorkspaceState;

struct ExplorerDrawerOptions
{
    ExplorerDrawerState::Actions actions;
    // How long showing and hiding fade.
    int fadeDuration = 350;
};

// The quick-open panel of one workspace: a search field over the browse tree or the ranked
// hits, and the detail pane of the selection. Made once per workspace and kept for its life:
// it fades in while the workspace's quickOpenActive is set and fades out (ignoring clicks) and
// hides otherwise, keeping its state. While open it takes Return, Enter, Escape and the arrows
// typed anywhere in its own window before shortcuts and the focused control see them.
class ExplorerDrawer : public QWidget
{
    Q_OBJECT
public:
    using Options = ExplorerDrawerOptions;

    // The left column's width; a narrow drawer (the chat column open beside it) narrows the
    // column, down to its minimum, before the detail pane gets less than its own minimum.
    static constexpr int kLeftColumnWidth = 600;
    static constexpr int kLeftColumnMinimumWidth = 280;
    static constexpr int kDetailMinimumWidth = 340;
    static int leftColumnWidth(int drawerWidth);
    static constexpr qreal kCornerRadius = 16;

    ExplorerDrawer(std::shared_ptr<WorkspaceState> workspace, ModelContext *context,
                   Options options = {}, QWidget *parent = nullptr);
    ~ExplorerDrawer() override;

    ExplorerDrawerState *state() const { return m_state; }
    QLineEdit *field() const { return m_field; }
    QToolButton *refreshButton() const { return m_refresh; }
    ExplorerTree *tree() const { return m_tree; }
    ExplorerRankedList *hitList() const { return m_hitList; }
    ExplorerDetail *detail() const { return m_detail; }
    // The left column's page now shown, and the banner above the tree.
    QWidget *leftColumnPage() const;
    QWidget *loadingBanner() const { return m_banner; }
    QLabel *noMatchLabel() const { return m_noMatchText; }
    // True while the key filter is installed.
    bool takesKeys() const { return m_takesKeys; }
    // The panel's inner border colour for the appearance.
    static QColor borderColor(bool dark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLeftColumn();
    QWidget *buildTreePage();
    QWidget *centredPage(QWidget *top, QLabel *text, const QString &name);
    void opened();
    void activeChanged();
    void showLeftColumn();
    void showHits();
    void showDetail();
    void showQuery();
    void restyle();
    void fadeTo(qreal opacity);
    void fadeFinished();
    void installKeys();
    void removeKeys();

    ExplorerDrawerState *m_state;
    int m_fadeDuration;
    QLineEdit *m_field = nullptr;
    QToolButton *m_refresh = nullptr;
    QStackedWidget *m_left = nullptr;
    QWidget *m_treePage = nullptr;
    QWidget *m_banner = nullptr;
    ExplorerTree *m_tree = nullptr;
    ExplorerRankedList *m_hitList = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_noMatchPage = nullptr;
    QLabel *m_noMatchText = nullptr;
    ExplorerDetail *m_detail = nullptr;
    QList<QLabel *> m_secondaryTexts;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
    bool m_takesKeys = false;
};

} // namespace vantorel
