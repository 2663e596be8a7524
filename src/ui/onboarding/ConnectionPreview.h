#pragma once

#include "core/database/DatabaseEngine.h"

#include <QColor>
#include <QWidget>

namespace vantorel {

// The decorative card of a connection being described: its name, engine and address in the
// colours of its theme, with a "Read-only" badge when it is read-only. It has no actions.
class ConnectionPreview : public QWidget
{
    Q_OBJECT
public:
    struct Values
    {
        QString name;
        QString host;
        qint64 port = 0;
        QString database;
        QString themeID;
        bool readOnly = false;
        DatabaseEngine engine = DatabaseEngine::postgres;
        QString filePath;
    };

    explicit ConnectionPreview(const Values &values, const QColor &ink, QWidget *parent = nullptr);

    void setValues(const Values &values);
    const Values &values() const { return m_values; }
    void setInk(const QColor &ink);

    // The texts as drawn at the current size.
    QString shownTitle() const;
    QString shownAddress() const;
    QString shownDetail() const;
    bool showsReadOnlyBadge() const { return m_values.readOnly; }

    // The card's own size; it is drawn scaled down, whole, in a smaller frame.
    static constexpr QSize kNaturalSize {560, 380};
    QSize sizeHint() const override { return kNaturalSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The card in the drawing at its own size.
    QRectF cardRect() const;
    qreal textWidth() const;

    Values m_values;
    QColor m_ink;
};

} // namespace vantorel
