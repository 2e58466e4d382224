#pragma once
#include <QRect>
#include <QScrollBar>
#include <optional>

// A scroll bar drawn again only when what it shows changes: a list that
// grows by a row at a time changes its range each time, while the handle,
// once at its least length and at the top, stays where it was drawn.
class CSteadyScrollBar : public QScrollBar {
public:
    CSteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Look {
        QRect handle;
        bool atMinimum, atMaximum, empty;
        bool operator==(const Look&) const = default;
    };
    Look Now() const;

    std::optional<Look> drawn;  // at the latest drawing
};
