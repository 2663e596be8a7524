#pragma once

#include <QWidget>

class QPainter;
class QRectF;

namespace vantorel {

// The mark beside a provider's name, drawn in the frame its caller gives, keeping its aspect:
// our own simple marks for the Anthropic and OpenAI families and Ollama, "sparkles" for any
// other id.
class ProviderLogo : public QWidget
{
    Q_OBJECT
public:
    explicit ProviderLogo(QString providerID, QWidget *parent = nullptr);

    const QString &providerID() const { return m_providerID; }

    // The image resource of an id, empty when the symbol stands in.
    static QString imageResource(const QString &providerID);
    // Whether the image is drawn in its own colours rather than as a one-colour template.
    static bool drawsOwnColours(const QString &providerID);
    static void paint(QPainter &painter, const QRectF &frame, const QString &providerID, bool dark);

    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_providerID;
};

} // namespace vantorel
