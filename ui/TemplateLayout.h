#pragma once
#include <QLayout>
#include <QRect>
#include <vector>

// Places a dialog template's controls as its window grows beyond the
// template's size. The controls marked to take the room share it: the upper
// one (the grid) and the lower one (the event list) stacked, or side by side
// once the window is wide enough for the lower one beside the upper; the
// controls marked wide take the extra width; every other control keeps its
// place relative to its nearest corner.
class CTemplateLayout : public QLayout {
public:
    enum Room : unsigned {
        Keeps = 0,
        Wide = 1,   // takes the extra width
        Upper = 2,  // the upper one of the two that share the extra room
        Lower = 4,  // the lower one
    };

    explicit CTemplateLayout(QSize least);
    ~CTemplateLayout() override;

    // The control at this place (pixels) of a window of the least size.
    void Place(QWidget* widget, const QRect& place, unsigned room);
    // The window's least size, when a control is placed below the template.
    void SetLeastSize(QSize size);
    // Whether the lower one is beside the upper one at this width.
    bool SideBySide(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Control {
        QLayoutItem* item;
        QRect place;
        unsigned room;
    };
    QRect Region(unsigned room) const;
    QRect PlaceIn(const Control& c, QSize extra) const;

    QSize least;
    std::vector<Control> controls;
};
