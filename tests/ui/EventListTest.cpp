// Event rows and the notification bridge, from records the virtual panel
// reports to the window's poll thread.
#include <QRegularExpression>

#include "WindowFixture.h"
#include "ui/WindowEvents.h"

namespace {

class EventRows : public WindowTest {
protected:
    void SetUp() override
    {
        OpenWindow();
        ASSERT_TRUE(WaitForTabs({RootSerial}));
        ASSERT_TRUE(WaitForPolls(root));
    }
    // Waits for count rows more than there were at `before`.
    bool WaitForRows(int before, int count)
    {
        return WaitFor([&] { return Rows()->rowCount() == before + count; });
    }
};

TEST_F(EventRows, TheSecondRecordStandsAboveTheFirst)
{
    const int before = Rows()->rowCount();
    root.QueueEvent(RootSerial, 3, 5, 1);
    root.QueueEvent(RootSerial, 3, 6, 1);
    ASSERT_TRUE(WaitForRows(before, 2));
    EXPECT_EQ(RowText(0, 2), QStringLiteral("Прибору предъявлен ключ 6"));
    EXPECT_EQ(RowText(1, 2), QStringLiteral("Прибору предъявлен ключ 5"));
    EXPECT_EQ(RowText(0, 1), QStringLiteral("10300000"));
    const QRegularExpression time(QStringLiteral("^\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(time.match(RowText(0, 0)).hasMatch()) << RowText(0, 0).toStdString();
}

TEST_F(EventRows, RecordWithoutTextGetsAnEmptyMessage)
{
    const int before = Rows()->rowCount();
    root.QueueEvent(RootSerial, 12, 0, 0);  // no record type 12 has a text
    ASSERT_TRUE(WaitForRows(before, 1));
    EXPECT_EQ(RowText(0, 1), QStringLiteral("10300000"));
    EXPECT_EQ(RowText(0, 2), QString());
}

// Notes every command as the window receives it, with the newest row then.
class CommandSpy : public QObject {
public:
    struct Seen {
        uint32_t first;
        uint32_t second;
        QString newestRow;
    };
    CommandSpy(QObject* window, QAbstractItemModel* rows) : rows(rows) { window->installEventFilter(this); }
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == CommandEventType) {
            const auto* c = static_cast<CCommandEvent*>(e);
            seen.push_back({c->first, c->second, rows->index(0, 2).data().toString()});
        }
        return false;
    }

private:
    QAbstractItemModel* rows;
};

TEST_F(EventRows, ZoneChangeReachesTheWindowAfterItsRow)
{
    CommandSpy spy(window.get(), Rows());
    root.QueueEvent(RootSerial, 1, 200, 0x81);
    ASSERT_TRUE(WaitFor([&] { return !spy.seen.empty(); }));
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(spy.seen[0].first, 104u + 200u * 65536u);
    EXPECT_EQ(spy.seen[0].second, RootSerial);
    EXPECT_TRUE(spy.seen[0].newestRow.startsWith(QStringLiteral("Луч(200) стал"))) << spy.seen[0].newestRow.toStdString();
}

}  // namespace
