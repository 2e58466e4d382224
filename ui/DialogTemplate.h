#pragma once
#include <cstdint>
#include <span>

class CTemplateLayout;
class QDialog;

enum class ControlKind {
    Label,
    Icon,  // the application icon at its own size
    NumberBox,
    Button,
    DefaultButton,  // closes the dialog through accept()
    LatchButton,
    TwoLineButton,
    PanelTabs,
    EventList,
    Grid,
    PortList,
    CheckBox,
    LeftTextCheckBox,  // text on the left, box on the right
    ColoredLabel,
};

enum ControlStyle : unsigned {
    Shown = 0,
    Hidden = 1,
    NoTabStop = 2,
    Border = 4,  // a thin border, for controls that have none of their own
    TakesWidth = 8,       // as the window grows: the extra width
    TakesUpperRoom = 16,  // the extra width and the upper share of the extra height
    TakesLowerRoom = 32,  // the extra width and the lower share, below or beside the upper
};

// One control: id (-1 for a label nobody reads), kind, text, x, y, width and
// height in dialog units, style bits.
struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;
    unsigned style;
};

struct DialogTemplate {
    const char* title;
    int width, height;  // dialog units
    std::span<const ControlTemplate> controls;
};

extern const DialogTemplate MainDialogTemplate;
extern const DialogTemplate AboutDialogTemplate;

// Gives the dialog its font, title and least size and creates the template's
// controls in template order, which is also the keyboard order. Each control
// is named by its id, so findChild<T*>("1009") finds it. The font is the
// template's unless the template's size would not fit the screen: then the
// largest smaller one whose dialog units make it fit.
CTemplateLayout& BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate);
