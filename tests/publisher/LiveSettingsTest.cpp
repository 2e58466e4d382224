// The settings dialog's journal and broker settings taken while a panel is
// polled: the station goes on with the new ones at once, and every record of
// the change is in the journal and reaches a broker.
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QCheckBox>
#include <algorithm>
#include <filesystem>
#include <set>

#include "Broker.h"
#include "Consumer.h"
#include "WindowFixture.h"
#include "journal/Journal.h"
#include "journal/JournalPlace.h"
#include "journal/JournalReader.h"
#include "journal/TempFolder.h"
#include "publisher/ForwardStore.h"
#include "station/StoredSettings.h"
#include "ui/SettingsDlg.h"
#include "ui/StatusStrip.h"

namespace {

constexpr int64_t DayMs = 86400000;

void StoreMqtt(const char* name, const QString& value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(QStringLiteral("Mqtt/") + QLatin1String(name), value);
    store.sync();
}

class LiveSettings : public WindowTest {
protected:
    QString LineText() const { return window->findChild<CStatusStrip*>()->Message(QStringLiteral("mqtt")); }
    // Records from the root's zones first to last, a few ms apart, while the line is polled.
    void Burst(uint16_t first, uint16_t last)
    {
        for (uint16_t zone = first; zone <= last; ++zone)
            root.QueueEvent(RootSerial, 1, zone, 0x80);
    }
    template <class T>
    static T* Field(CSettingsDlg* dialog, const char* key)
    {
        return dialog->findChild<T*>(QString::fromUtf8(key));
    }

    TempFolder folder;
};

// The broker's port changed in the dialog in the middle of a burst: the
// first broker has the records up to the change, the second every record
// the first had not acknowledged and all after, so that between them they
// have every record of the journal; the strip names the second.
TEST_F(LiveSettings, ANewBrokerTakesOverWithoutLosingARecord)
{
    TestBroker first, second;
    TempFolder secondFolder;
    ASSERT_TRUE(first.Start(folder.path));
    ASSERT_TRUE(second.Start(secondFolder.path));
    TestSubscriber atFirst, atSecond;
    ASSERT_TRUE(atFirst.Connect(first.Port(), "p2b/live/events", "first-sub"));
    ASSERT_TRUE(atSecond.Connect(second.Port(), "p2b/live/events", "second-sub"));
    ASSERT_TRUE(atFirst.WaitSubscribed(1, WaitMs) && atSecond.WaitSubscribed(1, WaitMs));
    StoreMqtt("Host", QStringLiteral("127.0.0.1"));
    StoreMqtt("Port", QString::number(first.Port()));
    StoreMqtt("Prefix", QStringLiteral("p2b/live"));
    int64_t before = 0;  // what an earlier test of this process left in the journal
    if (std::filesystem::exists(DefaultJournalPath())) {
        CForwardStore earlier;
        ASSERT_TRUE(earlier.Open(DefaultJournalPath()));
        before = earlier.LastId();
    }
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    CForwardStore journal;
    ASSERT_TRUE(WaitFor([&] { return journal.Open(DefaultJournalPath()); }));
    Burst(1, 10);
    ASSERT_TRUE(WaitFor([&] { return Consume(atFirst.Messages()).size() >= 10; }));

    CSettingsDlg* dialog = window->OpenSettings();
    Field<QSpinBox>(dialog, "Mqtt/Port")->setValue(second.Port());
    Burst(11, 40);
    dialog->accept();
    const QString connected = QStringLiteral("MQTT: связь с 127.0.0.1:%1 есть").arg(second.Port());
    EXPECT_TRUE(WaitFor([&] { return LineText() == connected; })) << LineText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return journal.LastId() >= before + 40; })) << journal.LastId();
    CJournalReader reader;
    uint64_t identity = 0;
    ASSERT_TRUE(reader.Open(DefaultJournalPath()) && reader.Identity(identity));
    auto lastAtSecond = [&] {
        const std::vector<TakenRecord> taken = Consume(atSecond.Messages());
        return taken.empty() ? 0 : taken.back().id;
    };
    ASSERT_TRUE(WaitFor([&] { return lastAtSecond() == journal.LastId(); })) << lastAtSecond();
    const int64_t last = journal.LastId();
    std::vector<TakenRecord> both = Consume(atFirst.Messages());
    const std::vector<TakenRecord> atNew = Consume(atSecond.Messages());
    EXPECT_FALSE(atNew.empty());
    both.insert(both.end(), atNew.begin(), atNew.end());
    std::set<int64_t> ids;
    for (const TakenRecord& t : both)
        if (t.journal == IdentityText(identity))
            ids.insert(t.id);
    // Every record of this start's run, each once.
    EXPECT_EQ(ids.size(), static_cast<size_t>(last - before));
    EXPECT_EQ(*ids.begin(), before + 1);
    EXPECT_EQ(*ids.rbegin(), last);
    const size_t firstHad = Consume(atFirst.Messages()).size();
    Burst(41, 45);  // the first broker is left alone
    ASSERT_TRUE(WaitFor([&] { return lastAtSecond() >= last + 5; }));
    EXPECT_EQ(Consume(atFirst.Messages()).size(), firstHad);
}

// A shorter retention and durability set in the dialog in the middle of a
// burst: the rows older than kept go at once, SQLite writes with its full
// sync from then on, and every record of the burst is in the journal.
TEST_F(LiveSettings, TheJournalTakesItsNewRetentionAndDurabilityAtOnce)
{
    const int64_t now = StationClock::Now().utcMs;
    {
        CJournal prefilled;
        ASSERT_NE(prefilled.Open(DefaultJournalPath(), now).opening, CJournal::Opening::Failed);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(prefilled.Write({now - 10 * DayMs + i, 0, RootSerial, 1, 1, 1, "давно"}));
    }
    OpenWindow();
    ASSERT_TRUE(WaitForTabs({RootSerial}));
    CForwardStore journal;
    ASSERT_TRUE(journal.Open(DefaultJournalPath()));
    CJournalReader reader;
    ASSERT_TRUE(reader.Open(DefaultJournalPath()));
    auto oldOnes = [&] {
        std::vector<JournalEntry> rows;
        reader.Since({}, 0, 1000, rows);
        return std::count_if(rows.begin(), rows.end(), [&](const JournalEntry& e) { return e.record.utcMs < now - DayMs; });
    };
    EXPECT_EQ(oldOnes(), 50);
    EXPECT_FALSE(station->Journal().Durable());

    const int64_t before = journal.LastId();
    CSettingsDlg* dialog = window->OpenSettings();
    Field<QSpinBox>(dialog, "Journal/KeepDays")->setValue(1);
    Field<QCheckBox>(dialog, "Journal/Durable")->setChecked(true);
    Burst(1, 30);
    dialog->accept();
    EXPECT_TRUE(WaitFor([&] { return oldOnes() == 0; })) << oldOnes() << " rows older than a day";
    EXPECT_TRUE(station->Journal().Durable());
    ASSERT_TRUE(WaitFor([&] { return journal.LastId() >= before + 30; })) << journal.LastId();
    EXPECT_EQ(station->Journal().Waiting(), 0u);
    EXPECT_TRUE(station->Journal().Notice().isEmpty()) << station->Journal().Notice().toStdString();
}

}  // namespace
