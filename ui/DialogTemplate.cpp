#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QScreen>

#include "ui/AppIcon.h"
#include "ui/Buttons.h"
#include "ui/DialogUnits.h"
#include "ui/EventList.h"
#include "ui/NumberBox.h"
#include "ui/PanelTabs.h"
#include "ui/TemplateLayout.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/GridCtrl.h"

namespace {
using K = ControlKind;

const ControlTemplate MainControls[] = {
    {-1, K::Label, "Кнопка", 291, 62, 25, 8, Shown},
    {1009, K::NumberBox, "", 318, 61, 29, 12, Shown},
    {1010, K::Button, "Клик", 353, 61, 31, 12, Shown},
    {1011, K::Button, "Нажать", 388, 61, 31, 12, Hidden},
    {1012, K::Button, "Отжать", 424, 61, 31, 12, Hidden | NoTabStop},
    {1013, K::Button, "Сброс датчиков", 7, 24, 61, 13, Shown},
    {1014, K::Button, "Сброс реле", 76, 24, 61, 13, Shown},
    {1015, K::Button, "Сброс тревоги", 144, 24, 61, 13, Shown},
    {1001, K::PanelTabs, "", 7, 41, 464, 16, NoTabStop | TakesWidth},
    {1007, K::LatchButton, "Лучи", 75, 7, 20, 12, Shown},
    {1008, K::LatchButton, "Устр", 106, 7, 20, 12, Shown},
    {1, K::DefaultButton, "Выход", 440, 7, 31, 14, Shown},
    {1000, K::EventList, "", 7, 271, 464, 133, NoTabStop | TakesLowerRoom},
    {1004, K::Grid, "State", 7, 79, 464, 193, TakesUpperRoom},
    {1005, K::Button, "Таб", 7, 7, 21, 12, Hidden},
    {1006, K::Button, "Карт", 33, 7, 21, 12, Hidden},
    {-1, K::Label, "Порт для связи", 343, 9, 51, 8, Shown},
    {1016, K::PortList, "", 399, 7, 36, 74, Shown},
    {1017, K::CheckBox, "Показывать только задействованные", 138, 7, 139, 8, Hidden},
    {1018, K::LeftTextCheckBox, "Записывать лог в файл", 340, 22, 94, 8, Shown},
    {1019, K::ColoredLabel, "???", 17, 60, 49, 13, Hidden | Border},
    {1021, K::ColoredLabel, "???", 134, 60, 49, 13, Hidden | Border},
    {1022, K::ColoredLabel, "???", 193, 60, 49, 13, Hidden | Border},
    {1020, K::ColoredLabel, "???", 76, 60, 49, 13, Hidden | Border},
    {1023, K::ColoredLabel, "Статический", 7, 79, 464, 192, TakesUpperRoom},
    {1024, K::TwoLineButton, "Найти корневой", 289, 7, 45, 23, Shown},
};

const ControlTemplate AboutControls[] = {
    {-1, K::Icon, "", 11, 17, 0, 0, Shown},
    {-1, K::Label, "P2B_dazove3 Version 1.0", 40, 10, 119, 8, Shown},
    {1, K::DefaultButton, "OK", 178, 7, 50, 14, Shown},
};

constexpr int IconSize = 32;
// The template's font does not exist here; the platform's sans serif of the same size stands in.
constexpr const char* FontFamily = "DejaVu Sans";
constexpr double FontPoints = 8, LeastFontPoints = 5, FontStep = 0.5;
// What a window manager's frame and the desktop's panels may take beside the window.
constexpr int FrameAllowanceX = 16, FrameAllowanceY = 48;

QWidget* CreateButton(QPushButton* button, QDialog& dialog, ControlKind kind)
{
    if (kind == K::DefaultButton) {
        button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    }
    if (kind == K::LatchButton)
        button->setCheckable(true);
    return button;
}

QWidget* CreateWidget(const ControlTemplate& t, QDialog& dialog)
{
    const QString text = QString::fromUtf8(t.text);
    switch (t.kind) {
    case K::Label:
        return new QLabel(text, &dialog);
    case K::Icon: {
        auto* icon = new QLabel(&dialog);
        icon->setPixmap(AppIcon().pixmap(IconSize, IconSize));
        return icon;
    }
    case K::NumberBox:
        return new CNumberBox(&dialog);
    case K::Button:
    case K::DefaultButton:
        return CreateButton(new QPushButton(text, &dialog), dialog, t.kind);
    case K::LatchButton:
        return CreateButton(new CLatchButton(text, &dialog), dialog, t.kind);
    case K::TwoLineButton:
        return new CTwoLineButton(text, &dialog);
    case K::PanelTabs:
        return new CPanelTabs(&dialog);
    case K::EventList:
        return new CEventList(&dialog);
    case K::Grid: {
        auto* grid = new CGridCtrl(&dialog);
        grid->setWindowTitle(text);  // the grid's window text, shown nowhere
        return grid;
    }
    case K::PortList:
        return new QComboBox(&dialog);
    case K::CheckBox:
        return new QCheckBox(text, &dialog);
    case K::LeftTextCheckBox: {
        auto* box = new QCheckBox(text, &dialog);
        box->setLayoutDirection(Qt::RightToLeft);
        return box;
    }
    case K::ColoredLabel: {
        auto* label = new CColoredStatic(&dialog);
        label->setText(text);
        label->SetThinBorder(t.style & Border);
        return label;
    }
    }
    return nullptr;
}

// A drop-down list's height in the template is that of its open list; closed it is one line high.
QRect Placement(const ControlTemplate& t, const CDialogUnits& units, const QWidget& widget)
{
    QRect r = units.ToPixels(t.x, t.y, t.width, t.height);
    if (t.kind == K::Icon)
        r.setSize(QSize(IconSize, IconSize));
    if (t.kind == K::PortList)
        r.setHeight(widget.sizeHint().height());
    return r;
}

unsigned Room(unsigned style)
{
    unsigned room = CTemplateLayout::Keeps;
    if (style & TakesWidth)
        room |= CTemplateLayout::Wide;
    if (style & TakesUpperRoom)
        room |= CTemplateLayout::Upper;
    if (style & TakesLowerRoom)
        room |= CTemplateLayout::Lower;
    return room;
}

// The template's font, or a smaller one where the template would not fit the screen at that size.
QFont TemplateFont(const QDialog& dialog, const DialogTemplate& t)
{
    QFont font(QString::fromUtf8(FontFamily));
    const QScreen* screen = dialog.screen();
    const QSize room = screen != nullptr ? screen->availableSize() - QSize(FrameAllowanceX, FrameAllowanceY) : QSize();
    for (double points = FontPoints; points >= LeastFontPoints; points -= FontStep) {
        font.setPointSizeF(points);
        const QSize size = CDialogUnits(font).ToPixels(0, 0, t.width, t.height).size();
        if (!room.isValid() || (size.width() <= room.width() && size.height() <= room.height()))
            break;
    }
    return font;
}

void ApplyStyle(QWidget& widget, unsigned style)
{
    if (style & Hidden)
        widget.setHidden(true);
    if ((style & NoTabStop) && (widget.focusPolicy() & Qt::TabFocus))
        widget.setFocusPolicy(Qt::ClickFocus);
}
}  // namespace

const DialogTemplate MainDialogTemplate{"Просмотр состояния Пелмар-2Б", 478, 411, MainControls};
const DialogTemplate AboutDialogTemplate{"About P2B_dazove3", 235, 55, AboutControls};

CTemplateLayout& BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate)
{
    dialog.setFont(TemplateFont(dialog, dialogTemplate));
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.title));
    const CDialogUnits units(dialog.font());
    const QSize least = units.ToPixels(0, 0, dialogTemplate.width, dialogTemplate.height).size();
    auto* layout = new CTemplateLayout(least);
    for (const ControlTemplate& t : dialogTemplate.controls) {
        QWidget* widget = CreateWidget(t, dialog);
        if (t.id != -1)
            widget->setObjectName(QString::number(t.id));
        layout->Place(widget, Placement(t, units, *widget), Room(t.style));
        ApplyStyle(*widget, t.style);
    }
    dialog.setLayout(layout);
    dialog.resize(least);
    return *layout;
}
