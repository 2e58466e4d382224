#pragma once
#include <QApplication>
#include <QWidget>

#include "tree/P2bTree.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusView.h"

// The tree as the poll thread fills it.
class FedTree : public CP2bTree {
public:
    void Feed(uint32_t serial, uint32_t type, uint32_t index, uint32_t value)
    {
        OnEvent(EventRecord{serial, type, index, value});
    }
    void Settle(uint32_t serial) { OnSettled(serial); }
};

// Dialog units of the window's font: a quarter of its average letter width
// across, an eighth of its height down.
inline QRect DialogRect(const QFontMetrics& metrics, int x, int y, int width, int height)
{
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

// The part of the main window the status views own, at the template's places.
class Station {
public:
    explicit Station(FedTree& tree)
        : banner(new CColoredStatic(&window)),
          grid(new CGridCtrl(&window)),
          lineLabels{new CColoredStatic(&window), new CColoredStatic(&window), new CColoredStatic(&window),
                     new CColoredStatic(&window)},
          view(*grid, lineLabels, *banner, tree)
    {
        const QFontMetrics metrics = window.fontMetrics();
        const QRect gridArea = DialogRect(metrics, 7, 79, 464, 193);
        window.resize(gridArea.right() + gridArea.left() + 1, gridArea.bottom() + gridArea.left() + 1);
        grid->setGeometry(gridArea);
        banner->setGeometry(DialogRect(metrics, 7, 79, 464, 192));
        const int labelX[4] = {17, 76, 134, 193};
        for (int i = 0; i < 4; ++i) {
            lineLabels[i]->setGeometry(DialogRect(metrics, labelX[i], 60, 49, 13));
            lineLabels[i]->SetThinBorder(true);
            lineLabels[i]->setText(QStringLiteral("???"));
            lineLabels[i]->hide();
        }
        banner->hide();
        grid->SetTree(&tree);
        window.show();
        QApplication::processEvents();
    }

    QWidget window;
    CColoredStatic* banner;
    CGridCtrl* grid;
    CColoredStatic* lineLabels[4];
    CStatusView view;
};

inline void UseOffscreenScreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
