#pragma once
#include <cstdint>

#include <QPoint>
#include <QString>

class CGridCtrl;

// Not a colour of the red-low-byte form: the cell takes the grid's own colour.
constexpr uint32_t GridColourDefault = 0xFF000000;

enum GridCellState : uint32_t {
    GridCellReadOnly = 0x01,
};

enum GridCellFormat : uint32_t {
    GridFormatLeft = 0,    // left, vertically centred, one line, ellipsis when cut
    GridFormatCentre = 1,  // centred horizontally, never an ellipsis
};

// One cell of the grid: its text, colours, text layout and state. Changes show
// when the grid redraws the cell or paints it anyway.
class CGridCell {
public:
    CGridCell() = default;
    virtual ~CGridCell() = default;
    CGridCell(const CGridCell&) = delete;
    CGridCell& operator=(const CGridCell&) = delete;

    // Takes over another cell's text, colours, layout and state, as a
    // replacement cell does.
    void CopyFrom(const CGridCell& other);

    void SetText(const QString& value) { text = value; }
    const QString& GetText() const { return text; }
    void SetBackClr(uint32_t colour) { back = colour; }
    uint32_t GetBackClr() const { return back; }
    void SetTextClr(uint32_t colour) { fore = colour; }
    uint32_t GetTextClr() const { return fore; }
    void SetFormat(uint32_t value) { format = value; }
    uint32_t GetFormat() const { return format; }
    void SetState(uint32_t value) { state = value; }
    uint32_t GetState() const { return state; }

    // The right mouse button was released over the cell; point is in the
    // grid's viewport. A plain cell does nothing.
    virtual void OnRClick(CGridCtrl& grid, QPoint point);

private:
    QString text;
    uint32_t back = GridColourDefault;
    uint32_t fore = GridColourDefault;
    uint32_t format = GridFormatLeft;
    uint32_t state = 0;
};
