#pragma once
#include <cstdint>

#include <QFrame>
#include <QString>

// A label that fills itself with its background colour and draws its text
// black, centred on one line and clipped at its edges.
class CColoredStatic : public QFrame {
    Q_OBJECT

public:
    explicit CColoredStatic(QWidget* parent = nullptr);

    // Colour with red in the low byte; #C0C0C0 until set.
    void SetBackColor(uint32_t colour);
    uint32_t GetBackColor() const { return backColour; }
    void setText(const QString& text);
    QString text() const { return label; }
    // The line labels have a thin border, the mode banner none.
    void SetThinBorder(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t backColour;
    QString label;
};
