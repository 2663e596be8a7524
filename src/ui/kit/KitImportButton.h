#pragma once

#include <QAbstractButton>
#include <optional>

namespace vantorel {

// A full-width plain button with an icon and a one-line title, for importing connections.
// assetIcon, when present, is an image path (a resource or a file) drawn in its own colours;
// otherwise the symbol `icon` is drawn.
class KitImportButton : public QAbstractButton
{
    Q_OBJECT
public:
    KitImportButton(const QString &title, const QString &icon,
                    const std::optional<QString> &assetIcon = std::nullopt,
                    QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    std::optional<QString> assetIcon() const { return m_assetIcon; }
    // Whether the asset image (rather than the symbol) is what is drawn.
    bool drawsAssetIcon() const;
    // The title as drawn within the current width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF contentRect() const;

    QString m_title;
    QString m_icon;
    std::optional<QString> m_assetIcon;
    QPixmap m_asset;
};

} // namespace vantorel
