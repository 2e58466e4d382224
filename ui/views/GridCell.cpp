#include "ui/views/GridCell.h"

void CGridCell::CopyFrom(const CGridCell& other)
{
    text = other.text;
    back = other.back;
    fore = other.fore;
    format = other.format;
    state = other.state;
}

void CGridCell::OnRClick(CGridCtrl&, QPoint) {}
