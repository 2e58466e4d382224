#pragma once
#include <QPushButton>

// A push button that stays pushed or released as the program sets it
// (setChecked); a click never changes its state by itself.
class CLatchButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void nextCheckState() override {}
};

// A push button whose text wraps onto as many lines as its width needs; text()
// stays the one-line text it was given.
class CTwoLineButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
