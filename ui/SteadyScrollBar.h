#pragma once
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <optional>

// A scroll bar drawn again only when what it shows changes: a list that
// grows by a row at a time changes its range each time, while the handle,
// once at its least length and at the top, stays where it was drawn. Asked to
// draw itself with its look unchanged (its list laid out anew), it copies its
// latest drawing.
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
        QSize size;
        QStyle::State state;
        qint64 palette;
        bool operator==(const Look&) const = default;
    };
    Look Now() const;

    std::optional<Look> drawn;  // at the latest drawing
    QPixmap picture;            // of it, unless the pointer was on the bar
};
