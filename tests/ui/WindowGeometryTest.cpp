// The window as it grows, on an offscreen screen of 1920 × 1080, and the
// place it is given again at the next start.
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTableView>

#include "WindowFixture.h"
#include "tree/PanelKind.h"

namespace {

class WindowGeometryTest : public WindowTest {
protected:
    QWidget* Widget(int id) const { return Control<QWidget>(id); }
    QWidget* Strip() const { return window->findChild<QWidget*>(QStringLiteral("statusStrip")); }
    // Rows of the grid wholly inside its viewport, header rows left out.
    int GridRowsShown() const
    {
        auto* grid = Control<QTableView>(1004);
        const QRect viewport = grid->viewport()->rect();
        int rows = 0;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (viewport.contains(grid->visualRect(grid->model()->index(row, 0))))
                ++rows;
        return rows - 1;  // the first row is the header's
    }
    // The group "Window" as the settings file holds it.
    static QVariant Stored(const char* key)
    {
        return QSettings(QString::fromStdString(SettingsPath()), QSettings::IniFormat)
            .value(QStringLiteral("Window/") + QString::fromUtf8(key));
    }
    static void Store(const char* key, int value)
    {
        QSettings(QString::fromStdString(SettingsPath()), QSettings::IniFormat)
            .setValue(QStringLiteral("Window/") + QString::fromUtf8(key), value);
    }
};

// Which controls take the extra room and which keep to their corner.
TEST_F(WindowGeometryTest, ExtraRoomGoesToTheGridAndTheEventList)
{
    root.SetSilent(true);
    OpenWindow();
    const QSize least = window->size();
    EXPECT_EQ(window->minimumSize(), least);
    EXPECT_GT(window->maximumWidth(), least.width());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    struct Place {
        int id;
        QRect at;
    };
    std::vector<Place> before;
    for (int id : {1009, 1010, 1013, 1015, 1001, 1007, 1, 1000, 1004, 1016, 1018, 1023, 1024})
        before.push_back({id, Widget(id)->geometry()});
    const QRect stripBefore = Strip()->geometry();
    const int messageWidth = Control<QTableView>(1000)->columnWidth(2);

    const QSize grown(least.width() + 300, least.height() + 240);  // too narrow for the list beside the grid
    window->resize(grown);
    ASSERT_TRUE(WaitFor([&] { return Widget(1004)->height() > before[8].at.height(); }));
    auto now = [&](int id) { return Widget(id)->geometry(); };
    auto was = [&](int id) {
        return std::find_if(before.begin(), before.end(), [id](const Place& p) { return p.id == id; })->at;
    };
    // Left-hand controls stay; right-hand ones keep their distance to the right side.
    for (int id : {1013, 1015, 1007})
        EXPECT_EQ(now(id), was(id)) << id;
    for (int id : {1009, 1010, 1, 1016, 1018, 1024})
        EXPECT_EQ(now(id), was(id).translated(300, 0)) << id;
    EXPECT_EQ(now(1001), was(1001).adjusted(0, 0, 300, 0));
    // Stacked: the grid's top and the list's bottom keep their places, the two share the height.
    EXPECT_EQ(now(1004).top(), was(1004).top());
    EXPECT_EQ(now(1004).width(), was(1004).width() + 300);
    EXPECT_EQ(now(1000).width(), was(1000).width() + 300);
    EXPECT_GT(now(1004).height(), was(1004).height() + 100);
    EXPECT_GT(now(1000).height(), was(1000).height() + 40);
    EXPECT_EQ(now(1004).height() + now(1000).height(), was(1004).height() + was(1000).height() + 240);
    EXPECT_EQ(now(1000).bottom(), was(1000).bottom() + 240);
    EXPECT_EQ(now(1023).top(), now(1004).top());  // the banner covers the grid still
    EXPECT_EQ(Strip()->geometry(), stripBefore.adjusted(0, 240, 300, 240));
    EXPECT_EQ(Control<QTableView>(1000)->columnWidth(2), messageWidth + 300);  // follows the list's width

    window->resize(least - QSize(100, 100));  // refused below the least
    EXPECT_EQ(window->size(), least);
    for (const Place& p : before)
        EXPECT_EQ(now(p.id), p.at) << p.id;
}

// A kind-2 panel's 768 devices, the window maximised on a 1920 × 1080 screen.
TEST_F(WindowGeometryTest, MaximisedTheGridShowsFortyRows)
{
    root.SetSerial(10310000);
    ASSERT_EQ(DeviceCount(10310000), 768u);
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({10310000}));
    ASSERT_TRUE(WaitFor([&] { return Control<QTableView>(1004)->model()->rowCount() > 700; }));
    window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window->isMaximized() && window->width() > 1800; }));
    const QRect list = Widget(1000)->geometry(), grid = Widget(1004)->geometry();
    EXPECT_GT(list.left(), grid.right());  // beside the grid at this width
    EXPECT_EQ(list.top(), grid.top());
    EXPECT_GE(GridRowsShown(), 40);
    std::printf("grid rows shown maximised at %dx%d: %d\n", window->width(), window->height(), GridRowsShown());
}

TEST_F(WindowGeometryTest, SizePositionAndMaximisedAreRemembered)
{
    root.SetSilent(true);
    OpenWindow();
    const QSize least = window->size();
    const QRect place(QPoint(120, 80), least + QSize(200, 150));
    window->setGeometry(place);
    ASSERT_TRUE(WaitFor([&] { return window->geometry() == place; }));
    window->close();
    EXPECT_EQ(Stored("Left").toInt(), 120);
    EXPECT_EQ(Stored("Top").toInt(), 80);
    EXPECT_EQ(Stored("Width").toInt(), place.width());
    EXPECT_EQ(Stored("Height").toInt(), place.height());
    EXPECT_EQ(Stored("Maximized").toInt(), 0);

    OpenWindow();
    EXPECT_EQ(window->geometry(), place);
    window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return window->isMaximized(); }));
    window->close();
    EXPECT_EQ(Stored("Maximized").toInt(), 1);
    EXPECT_EQ(Stored("Width").toInt(), place.width());  // the size it goes back to

    OpenWindow();
    EXPECT_TRUE(WaitFor([&] { return window->isMaximized(); }));
    window->close();

    // As an operator's editor may leave it: too small, and off every screen.
    Store("Width", 10);
    Store("Height", 10);
    Store("Left", 50000);
    Store("Maximized", 0);
    OpenWindow();
    EXPECT_EQ(window->size(), least);
    EXPECT_LT(window->x(), 1920);
}

// At the scale the ctest entry sets, the least window and its frame fit the screen.
TEST_F(WindowGeometryTest, LeastSizeFitsTheScreen)
{
    root.SetSilent(true);
    OpenWindow();
    const QSize screen = window->screen()->availableSize();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    EXPECT_LE(window->minimumWidth() + frame.width(), screen.width());
    EXPECT_LE(window->minimumHeight() + frame.height(), screen.height());
    std::printf("screen %dx%d (scale %g), least window %dx%d, font %gpt\n", screen.width(), screen.height(),
                window->devicePixelRatioF(), window->minimumWidth(), window->minimumHeight(),
                window->font().pointSizeF());
}

}  // namespace
