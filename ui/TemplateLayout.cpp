/*
 * Computes each control's rectangle from its template place and the size the window has beyond the
 * least. setGeometry measures that extra size and asks PlaceIn for each control, which either maps
 * it through the grown upper or lower region or shifts and widens it by itself. The template
 * places are never overwritten, so each pass starts from them and repeated resizing adds no
 * rounding error.
 */
#include "ui/TemplateLayout.h"

#include <QWidget>
#include <algorithm>

namespace {
// The place of a control of the old region in the new one: its distances to
// the region's sides kept.
QRect Within(const QRect& place, const QRect& from, const QRect& to)
{
    // QRect's right and bottom are the last pixels inside. A control ending at 89 in a region
    // ending at 99 ends at 189 when the region ends at 199.
    return QRect(QPoint(to.left() + place.left() - from.left(), to.top() + place.top() - from.top()),
                 QPoint(to.right() - (from.right() - place.right()), to.bottom() - (from.bottom() - place.bottom())));
}
}  // namespace

CTemplateLayout::CTemplateLayout(QSize least) : least(least)
{
    setContentsMargins(0, 0, 0, 0);
    // Makes the window's minimum size follow minimumSize(), that is, the least size.
    setSizeConstraint(QLayout::SetMinimumSize);
}

CTemplateLayout::~CTemplateLayout()
{
    // The layout owns the items, not the widgets, which belong to their parent.
    for (const Control& c : controls)
        delete c.item;
}

void CTemplateLayout::Place(QWidget* widget, const QRect& place, unsigned room)
{
    addChildWidget(widget);
    controls.push_back({new QWidgetItem(widget), place, room});
    widget->setGeometry(place);
    invalidate();
}

void CTemplateLayout::SetLeastSize(QSize size)
{
    // Stored places stay as they are; only the extra size, measured from the least, changes at the
    // next setGeometry.
    least = size;
    invalidate();
}

void CTemplateLayout::addItem(QLayoutItem* item)
{
    controls.push_back({item, item->geometry(), Keeps});
}

int CTemplateLayout::count() const
{
    return static_cast<int>(controls.size());
}

QLayoutItem* CTemplateLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? controls[static_cast<size_t>(index)].item : nullptr;
}

QLayoutItem* CTemplateLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // Ownership of the item passes to the caller, so the destructor no longer deletes it.
    QLayoutItem* item = controls[static_cast<size_t>(index)].item;
    controls.erase(controls.begin() + index);
    return item;
}

QSize CTemplateLayout::sizeHint() const
{
    return least;
}

QSize CTemplateLayout::minimumSize() const
{
    return least;
}

QRect CTemplateLayout::Region(unsigned room) const
{
    // Starts null, and uniting with a null rectangle gives the other one, so the result stays null
    // when no control has the flag.
    QRect region;
    for (const Control& c : controls)
        if (c.room & room)
            region = region.united(c.place);
    return region;
}

bool CTemplateLayout::SideBySide(int width) const
{
    const QRect upper = Region(Upper);
    const QRect lower = Region(Lower);
    // The gap between them is the upper one's margin from the window's left side.
    return !upper.isNull() && !lower.isNull() && width - least.width() >= lower.width() + upper.left();
}

QRect CTemplateLayout::PlaceIn(const Control& c, QSize extra) const
{
    const QRect upper = Region(Upper);
    const QRect lower = Region(Lower);
    if (c.room & (Upper | Lower)) {
        QRect newUpper, newLower;
        // With a least width of 400 and both regions 380 wide at left 10, this begins at width
        // 790. At 800, spare is 10: the upper region ends at 394 instead of 389, and the lower
        // runs from 405 to 789, the same right margin as before.
        if (SideBySide(least.width() + extra.width())) {
            const int spare = extra.width() - lower.width() - upper.left();
            const int bottom = lower.bottom() + extra.height();
            newUpper = QRect(QPoint(upper.left(), upper.top()), QPoint(upper.right() + spare / 2, bottom));
            newLower = QRect(QPoint(newUpper.right() + 1 + upper.left(), upper.top()),
                             QPoint(lower.right() + extra.width(), bottom));
        } else {
            // Stacked, the grid takes two thirds of the extra height.
            const int upperGrows = extra.height() * 2 / 3;
            // With 100 extra pixels of height upperGrows is 66: the lower region moves down 66 and
            // its bottom 100, so it grows by the remaining 34.
            newUpper = upper.adjusted(0, 0, extra.width(), upperGrows);
            newLower = lower.adjusted(0, upperGrows, extra.width(), extra.height());
        }
        return (c.room & Upper) ? Within(c.place, upper, newUpper) : Within(c.place, lower, newLower);
    }
    QRect r = c.place;
    // A centre exactly at half counts as left or top and stays. A wide control keeps its left side
    // even in the right half, but still moves down with the bottom.
    const bool right = r.center().x() > least.width() / 2;
    const bool below = r.center().y() > least.height() / 2;
    if (c.room & Wide)
        r.setWidth(r.width() + extra.width());
    else if (right)
        r.translate(extra.width(), 0);
    if (below)
        r.translate(0, extra.height());
    return r;
}

void CTemplateLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Clamped at zero, so a rectangle below the least size leaves the template places unshrunk.
    const QSize extra(std::max(0, rect.width() - least.width()), std::max(0, rect.height() - least.height()));
    for (const Control& c : controls) {
        // Hidden controls too, so that they are in their place when shown.
        if (QWidget* widget = c.item->widget())
            widget->setGeometry(PlaceIn(c, extra).translated(rect.topLeft()));
        else
            c.item->setGeometry(PlaceIn(c, extra).translated(rect.topLeft()));
    }
}
