#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace vantorel {

class KitSymbolView;

// A bullet row: a symbol and a wrapping paragraph in which chosen words are emphasised.
class KitBullet : public QWidget
{
    Q_OBJECT
public:
    KitBullet(const QString &symbol, const QString &text, const QStringList &bold, bool highlighted,
              const QColor &tint, QWidget *parent = nullptr);

    // The paragraph as rich text: plain words in the base colour, emphasised words primary
    // and semibold.
    static QString styledHtml(const QString &text, const QStringList &bold, const QColor &base,
                              const QColor &emphasis);
    QColor symbolColor() const;
    QLabel *paragraph() const { return m_paragraph; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_symbol;
    QString m_text;
    QStringList m_bold;
    bool m_highlighted;
    QColor m_tint;
    KitSymbolView *m_symbolView;
    QLabel *m_paragraph;
};

} // namespace vantorel
