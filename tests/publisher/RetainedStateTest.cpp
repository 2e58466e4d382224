// What the broker keeps of each panel, retained, against what the real window
// shows of it: the line labels, the mode banner, every row of the grid in
// both views and the level on the panel's tab; stage by stage, with a slave
// panel that appears and goes again.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "Broker.h"
#include "WindowFixture.h"
#include "journal/TempFolder.h"
#include "tree/P2bTree.h"
#include "ui/PanelTabs.h"
#include "station/StoredSettings.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/Colour.h"
#include "ui/views/GridCellRBtn.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusTables.h"

namespace {

constexpr uint32_t SlaveSerial = 10310001;  // a panel of the second kind, 768 device positions
constexpr const char* Prefix = "p2b/window";
// The broker has the state at most a quarter of a second after the window; the
// bound is only for a state that never comes.
constexpr int BrokerWaitMs = 20000;

// A slave's serial does not fit one field, so the record that announces it splits it: the low 16
// bits go in index and the rest in value. 10310001 becomes index 20849 and value 157, since 157 *
// 65536 + 20849 = 10310001. The value has 8 bits, so this works for serials below 2^24.
struct Record {
    uint32_t serial;
    uint8_t type;
    uint16_t index;
    uint8_t value;
};

// Records the root reports, then what the window is to show once it has handled
// them: its tabs with their levels and the root's lines word.
struct Stage {
    const char* what;
    std::vector<Record> records;
    // The order counts: ShowsStage compares the serials with the window's whole tab list, so a
    // missing tab, an extra one or another order keeps the stage from being reached.
    std::vector<std::pair<uint32_t, AlarmLevel>> tabs;
    int32_t rootLines;
};

constexpr uint8_t PanelRecord = 0, ZoneRecord = 1, DeviceRecord = 2, SmokeRecord = 4, DustRecord = 5, HeatRecord = 6,
                  SlaveRecord = 8, BlockRecord = 9;
// The sum must fit the record's 8-bit value. LinesReport + 5 is sent as 37 and is expected as
// rootLines 5; LinesReport alone is a known word of 0, which is not the same as LinesUnknown.
constexpr uint8_t LinesReport = 32;  // plus the lines word

// The stages run in this order on one window and one root, and each begins with what the earlier
// ones left. Zone 12, set to 0x8C in the second stage, still gives the root its attention in the
// third, though no record there names it. Moving or removing a stage therefore changes what the
// later ones must expect.
const Stage Stages[] = {
    {"first contact", {}, {{RootSerial, AlarmLevel::Normal}}, LinesUnknown},
    {"zones, devices and the lines word of the root",
     {{RootSerial, ZoneRecord, 3, 0x81},
      {RootSerial, ZoneRecord, 5, 0x82},
      {RootSerial, ZoneRecord, 12, 0x8C},
      {RootSerial, BlockRecord, 20, 0},
      {RootSerial, SmokeRecord, 7, 5},
      {RootSerial, DustRecord, 7, 40},
      {RootSerial, DeviceRecord, 7, 7},
      {RootSerial, HeatRecord, 9, 65},
      {RootSerial, DeviceRecord, 9, 0},
      {RootSerial, DeviceRecord, 11, 1},
      {RootSerial, PanelRecord, 0, LinesReport + 5}},
     {{RootSerial, AlarmLevel::FireAlarm}},
     5},
    {"a slave appears with a fault, the root's alarms end",
     {{RootSerial, SlaveRecord, SlaveSerial & 0xFFFF, SlaveSerial >> 16},
      {SlaveSerial, ZoneRecord, 2, 0x80},
      {SlaveSerial, DeviceRecord, 0, 0},
      {SlaveSerial, DeviceRecord, 100, 3},
      {RootSerial, ZoneRecord, 3, 0x80},
      {RootSerial, DeviceRecord, 11, 0}},
     {{RootSerial, AlarmLevel::Attention}, {SlaveSerial, AlarmLevel::Fault}},
     5},
    {"the lines word alone", {{RootSerial, PanelRecord, 0, LinesReport + 10}},
     {{RootSerial, AlarmLevel::Attention}, {SlaveSerial, AlarmLevel::Fault}}, 10},
    // The levels stand as last known: the attention of zone 12, the slave's
    // fault on a state of its own with the link down, its tab kept while its
    // calls stand: it never answers again here.
    {"configuration mode forgets the root's states, and its slave goes",
     {{RootSerial, PanelRecord, 0, 9}}, {{RootSerial, AlarmLevel::Attention}, {SlaveSerial, AlarmLevel::Fault}},
     LinesUnknown},
    {"working mode again, with a zone in alarm, and the root's other states reported again",
     {{RootSerial, PanelRecord, 0, 31},
      {RootSerial, ZoneRecord, 4, 0x81},
      {RootSerial, ZoneRecord, 5, 0x80},
      {RootSerial, ZoneRecord, 12, 0x88},
      {RootSerial, BlockRecord, 20, 1},
      {RootSerial, DeviceRecord, 7, 0},
      {RootSerial, PanelRecord, 0, LinesReport}},
     {{RootSerial, AlarmLevel::FireAlarm}, {SlaveSerial, AlarmLevel::Fault}}, 0},
    {"the zone's alarm ends, a short circuit on the lines is the root's one fault",
     {{RootSerial, ZoneRecord, 4, 0x80}, {RootSerial, PanelRecord, 0, LinesReport + 1}},
     {{RootSerial, AlarmLevel::Fault}, {SlaveSerial, AlarmLevel::Fault}}, 1},
};

void StoreMqtt(const char* name, const QString& value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    store.setValue(QStringLiteral("Mqtt/") + QLatin1String(name), value);
    // Writes the value out at once. SetUp stores all three settings before the test body opens the
    // window.
    store.sync();
}

// The mask drops the alpha byte that QColor::rgb() sets, so 0xFFFFFF00 and 0xFFFF00 both give
// "#FFFF00".
std::string Colour(uint32_t rrggbb)
{
    return QString::asprintf("#%06X", rrggbb & 0xFFFFFF).toStdString();
}

// The table's colour goes through ToQColor just as the colour read from a label does in Shown, so
// both sides are compared after the same conversion.
std::string TableColour(uint32_t tableColour)
{
    return Colour(ToQColor(tableColour).rgb());
}

// A std::string must not be built from a null pointer, so a mode entry without text gives an empty
// string here.
std::string Text(const char* utf8)
{
    return utf8 != nullptr ? utf8 : "";
}

// A row of the grid as the operator reads it, and the same drawn from a state.
std::string ZoneLine(int32_t zone, const std::string& flags, const std::string& text, const std::string& back)
{
    // Shown and Drawn both build their lines with these three functions, so lines that differ do
    // so in their values and not in their wording. A change of format has to stay in here.
    return "zone " + std::to_string(zone) + ": " + flags + " | " + text + " | " + back;
}

std::string DeviceLine(int32_t index, const std::string& unit, const std::string& status, const std::string& back)
{
    return "device " + std::to_string(index) + ": " + unit + " | " + status + " | " + back;
}

std::string LabelLine(int i, const std::string& text, const std::string& colour)
{
    return "line label " + std::to_string(i) + ": " + text + " " + colour;
}

// The unit of a device row's reading: what kind of detector the window shows.
std::string ReadingUnit(const std::string& reading)
{
    // The size is tested first because the subtraction is unsigned: for a reading shorter than the
    // ending it would wrap round and compare would throw. The lengths are in UTF-8 bytes, so "гр"
    // counts as four.
    const auto endsWith = [&](const std::string& end) {
        return reading.size() >= end.size() && reading.compare(reading.size() - end.size(), end.size(), end) == 0;
    };
    if (reading.empty())
        return "plain";
    if (endsWith("дБ/м"))
        return "smoke";
    if (endsWith("гр"))
        return "heat";
    // An ending that is not known keeps the whole reading behind a question mark. TypeUnit never
    // returns such a word, so the row comes out as a difference with the reading in it.
    return "? " + reading;
}

// The words must stay those of ReadingUnit, since one side of the comparison comes from the cell's
// text and the other from the published type.
std::string TypeUnit(int32_t type)
{
    return type == DeviceTypeSmoke ? "smoke" : type == DeviceTypeHeat ? "heat" : "plain";
}

// What the window would show of the published state, in the words of Shown.
std::vector<std::string> Drawn(const QJsonObject& state, uint32_t serial)
{
    // Differences compares by position, so the lines must come in the order of Shown: four line
    // labels, banner, level, zones, devices.
    std::vector<std::string> out;
    // A missing or non-numeric field gives -1 rather than 0, which would read as a known word with
    // no bit set.
    const int32_t lines = state[QStringLiteral("lines")].toInt(-1);
    for (int i = 0; i < 4; ++i) {
        const LineLabelEntry& e = LineLabelTable[i];
        if (lines == LinesUnknown)
            out.push_back(LabelLine(i, "---", TableColour(LabelGrey)));
        else
            out.push_back(LabelLine(i, (lines & e.bit) ? e.setText : e.clearText,
                                    TableColour((lines & e.bit) ? LabelYellow : LabelGreen)));
    }
    // A mode without an entry is written as its number, so that the report names it. An entry that
    // is not shown matches a banner that is invisible in the window.
    const ModeEntry* mode = FindModeEntry(state[QStringLiteral("mode")].toInt(-1));
    if (mode == nullptr)
        out.push_back("banner: mode " + std::to_string(state[QStringLiteral("mode")].toInt(-1)));
    else
        out.push_back(mode->shown ? "banner: " + Text(mode->text) + " " + TableColour(mode->colour) : "banner: hidden");
    out.push_back("level: " + state[QStringLiteral("level")].toString().toStdString());

    // Keyed by zone, so if a zone is published twice the later state counts. An element without a
    // zone number lands at -1 and is told of below as having no row.
    std::map<int32_t, int32_t> zones;
    for (const QJsonValue& z : state[QStringLiteral("zones")].toArray())
        zones[z[QStringLiteral("zone")].toInt(-1)] = z[QStringLiteral("state")].toInt();
    // The grid has a row for each zone, published or not, so the loop goes over the rows and not
    // over the published list. A zone left out of the state is drawn as absent.
    for (int32_t zone = 0; zone < static_cast<int32_t>(ZoneCount); ++zone) {
        const auto found = zones.find(zone);
        const int32_t s = found != zones.end() ? found->second : ZoneAbsent;
        // The state is to leave absent zones out. The window has no counterpart to this extra
        // line, so publishing one fails the comparison even though the row itself would look
        // right.
        if (found != zones.end() && s == ZoneAbsent)
            out.push_back("zone " + std::to_string(zone) + ": published as absent");
        const ZoneStateEntry& e = PickZoneEntry(s);
        std::string flags, text = e.text;
        // The highest bit comes first: state 0x8C gives "10001100".
        if (e.flags)
            for (int bit = 7; bit >= 0; --bit)
                flags += (s >> bit) & 1 ? '1' : '0';
        for (const ZoneSuffix& suffix : ZoneSuffixes)
            if (s & suffix.bit)
                text += suffix.text;
        out.push_back(ZoneLine(zone, flags, text, TableColour(e.back)));
        // Zones with a row are taken out as they are drawn, so what remains after the loop was
        // published for a zone that the grid does not have.
        zones.erase(zone);
    }
    for (const auto& [zone, s] : zones)
        out.push_back("zone " + std::to_string(zone) + ": published, the grid has no row for it");

    std::map<int32_t, std::pair<int32_t, int32_t>> devices;  // type and status
    for (const QJsonValue& d : state[QStringLiteral("devices")].toArray())
        devices[d[QStringLiteral("index")].toInt(-1)] = {d[QStringLiteral("type")].toInt(),
                                                         d[QStringLiteral("status")].toInt()};
    // The range of device numbers depends on the panel, so both its start and its length are asked
    // for by serial.
    const auto first = static_cast<int32_t>(FirstDevice(serial));
    for (int32_t index = first; index < first + static_cast<int32_t>(DeviceCount(serial)); ++index) {
        const auto found = devices.find(index);
        const auto [type, status] =
            found != devices.end() ? found->second : std::pair{DeviceTypePlain, DeviceStatusAbsent};
        if (found != devices.end() && status == DeviceStatusAbsent)
            out.push_back("device " + std::to_string(index) + ": published as absent");
        const DeviceStateEntry& e = PickDeviceEntry(status);
        // Only a panel of kind 1 has a readings column. There the detector's type shows only in
        // states whose entry has readings; otherwise the cell is empty, which ReadingUnit calls
        // plain. Other kinds give an empty unit, as Shown does for them.
        const std::string unit = PanelKind(serial) == 1 ? (e.readings ? TypeUnit(type) : "plain") : "";
        out.push_back(DeviceLine(index, unit, QString::asprintf(e.format, status).toStdString(), TableColour(e.back)));
        devices.erase(index);
    }
    for (const auto& [index, s] : devices)
        out.push_back("device " + std::to_string(index) + ": published, the grid has no row for it");
    return out;
}

// The lines that differ, at most a screenful; empty when none do.
std::string Differences(const std::vector<std::string>& shown, const std::vector<std::string>& drawn)
{
    std::ostringstream out;
    int told = 0;
    // The longer list sets the end, and the shorter is filled with "(nothing)". An extra line on
    // one side shifts all that follow, so the first pair told is the one to look at.
    for (size_t i = 0; i < std::max(shown.size(), drawn.size()) && told < 12; ++i) {
        const std::string s = i < shown.size() ? shown[i] : "(nothing)";
        const std::string d = i < drawn.size() ? drawn[i] : "(nothing)";
        if (s != d) {
            out << "  window: " << s << "\n  broker: " << d << '\n';
            ++told;
        }
    }
    return out.str();
}

// Each panel's state, its start only.
std::string Listed(const std::map<uint32_t, std::string>& states)
{
    std::ostringstream out;
    for (const auto& [serial, payload] : states)
        out << "  " << serial << ": " << (payload.empty() ? "(empty)" : payload.substr(0, 120)) << '\n';
    return out.str();
}

class RetainedPanelStates : public WindowTest {
protected:
    void SetUp() override
    {
        // The broker has to run first, as its port goes into the settings. The subscriber connects
        // before the window opens, so it also gets the first states published.
        ASSERT_TRUE(broker.Start(folder.path)) << broker.Log();
        StoreMqtt("Host", QStringLiteral("127.0.0.1"));
        StoreMqtt("Port", QString::number(broker.Port()));
        StoreMqtt("Prefix", QString::fromUtf8(Prefix));
        ASSERT_TRUE(all.Connect(broker.Port(), std::string(Prefix) + "/panel/+", "window-test-all"));
    }

    CPanelTabs* PanelTabs() const { return static_cast<CPanelTabs*>(Tabs()); }
    CGridCtrl* Grid() const { return Control<CGridCtrl>(1004); }

    void Select(uint32_t serial)
    {
        // When no tab has the serial the selection stays as it was, and the caller would read
        // another panel. Shown and LinesShown are called for panels with a tab.
        for (int i = 0; i < Tabs()->count(); ++i)
            if (Tabs()->tabData(i).toUInt() == serial)
                Tabs()->setCurrentIndex(i);
    }

    std::string CellText(int row, int column) const { return Grid()->GetItemText(row, column).toStdString(); }
    std::string CellBack(int row, int column) const
    {
        return Colour(Grid()->IndexOf(row, column).data(Qt::BackgroundRole).value<QBrush>().color().rgb());
    }
    int32_t RowTarget(int row) const
    {
        // The zone or device number is taken from the cell object in the first column. Another
        // kind of cell gives -1, which then shows in the line.
        const auto* cell = dynamic_cast<const CGridCellRBtn*>(Grid()->GetCell(row, 0));
        return cell != nullptr ? cell->number : -1;
    }

    // What the window shows of the panel: its tab selected, in both views.
    std::vector<std::string> Shown(uint32_t serial)
    {
        // This works the real window: afterwards the panel's tab is selected and the device view
        // is on, so nothing may count on the earlier selection.
        Select(serial);
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            const CColoredStatic* label = Control<CColoredStatic>(1019 + i);
            out.push_back(LabelLine(i, label->text().toStdString(), Colour(ToQColor(label->GetBackColor()).rgb())));
        }
        const CColoredStatic* banner = Control<CColoredStatic>(1023);
        const std::string bannerColour = Colour(ToQColor(banner->GetBackColor()).rgb());
        out.push_back(banner->isVisible() ? "banner: " + banner->text().toStdString() + " " + bannerColour
                                          : "banner: hidden");
        out.push_back(std::string("level: ") + LevelName(PanelTabs()->Level(serial)));
        // Both views share one grid, so the zone rows must be read before the device button is
        // clicked.
        Control<QPushButton>(1007)->click();  // zones
        for (int row = 1; row < Grid()->GetRowCount(); ++row)
            out.push_back(ZoneLine(RowTarget(row), CellText(row, 1), CellText(row, 2), CellBack(row, 2)));
        Control<QPushButton>(1008)->click();  // devices
        // Asked only after the click, when the grid has the device view's columns. With four of
        // them the reading is in column 1 and the status in column 3; otherwise the status is in
        // column 1.
        const bool readings = Grid()->GetColumnCount() == 4;
        for (int row = 1; row < Grid()->GetRowCount(); ++row)
            out.push_back(DeviceLine(RowTarget(row), readings ? ReadingUnit(CellText(row, 1)) : "",
                                     CellText(row, readings ? 3 : 1), CellBack(row, readings ? 3 : 1)));
        return out;
    }

    // The last message of each panel's topic, by serial.
    static std::map<uint32_t, std::string> Latest(const std::vector<Message>& messages, bool retainedOnly)
    {
        const std::string topic = std::string(Prefix) + "/panel/";
        std::map<uint32_t, std::string> latest;
        for (const Message& m : messages)
            if (m.topic.rfind(topic, 0) == 0 && (m.retained || !retainedOnly))
                latest[static_cast<uint32_t>(std::stoul(m.topic.substr(topic.size())))] = m.payload;
        return latest;
    }

    // Empty when the broker's latest state of every panel is what the window
    // shows, and no panel without a tab has one.
    std::string Mismatch()
    {
        std::ostringstream out;
        const std::vector<uint32_t> tabs = TabSerials();
        const std::map<uint32_t, std::string> latest = Latest(all.Messages(), false);
        // A panel without a tab may have an empty last message, or a state with the link down and
        // the level at fault; anything else is a mismatch.
        for (const auto& [serial, payload] : latest)
            if (!payload.empty() && std::find(tabs.begin(), tabs.end(), serial) == tabs.end() &&
                !(JsonField(payload, "link") == "down" && JsonField(payload, "level") == "fault"))
                out << "panel " << serial << ": a state published, but the window has no tab and it no fault call\n";
        for (const uint32_t serial : tabs) {
            const auto found = latest.find(serial);
            if (found == latest.end() || found->second.empty()) {
                out << "panel " << serial << ": no state published\n";
                continue;
            }
            const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(found->second)).object();
            if (state[QStringLiteral("serial")].toInteger() != serial)
                out << "panel " << serial << ": the state of " << state[QStringLiteral("serial")].toInteger() << '\n';
            // Shown selects tabs and clicks buttons, so each try of a wait on Mismatch goes
            // through all the panels in the window again.
            const std::string differences = Differences(Shown(serial), Drawn(state, serial));
            if (!differences.empty())
                out << "panel " << serial << ":\n" << differences;
        }
        return out.str();
    }

    // The root's lines word as the labels show it.
    int32_t LinesShown()
    {
        Select(RootSerial);
        int32_t lines = 0;
        for (int i = 0; i < 4; ++i) {
            const QString text = Control<CColoredStatic>(1019 + i)->text();
            if (text == QStringLiteral("---"))
                return LinesUnknown;
            // Text other than the set one adds no bit, so a wrong clear text passes here; Mismatch
            // compares the full text and colour later.
            if (text == QString::fromUtf8(LineLabelTable[i].setText))
                lines |= LineLabelTable[i].bit;
        }
        return lines;
    }

    bool ShowsStage(const Stage& s)
    {
        std::vector<uint32_t> serials;
        for (const auto& [serial, level] : s.tabs) {
            if (PanelTabs()->Level(serial) != level)
                return false;
            serials.push_back(serial);
        }
        return TabSerials() == serials && LinesShown() == s.rootLines;
    }

    // What a subscriber that comes now is given: the retained states, up to
    // a message of the test's own that the broker queues after them.
    std::map<uint32_t, std::string> Retained(int stage)
    {
        // The barrier lies under the same prefix, so the subscriber receives its own message and
        // knows that the retained ones are all in. The stage number keeps topic and client id
        // distinct from those of other stages.
        TestSubscriber late;
        const std::string barrier = std::string(Prefix) + "/test/" + std::to_string(stage);
        if (!late.Connect(broker.Port(), std::string(Prefix) + "/#", "window-test-late-" + std::to_string(stage)) ||
            !late.Publish(barrier, "end"))
            return {{0, "no subscription"}};
        // The messages before the test's own, once it has come.
        const auto beforeBarrier = [&]() -> std::optional<std::vector<Message>> {
            std::vector<Message> messages = late.Messages();
            const auto at =
                std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.topic == barrier; });
            if (at == messages.end())
                return std::nullopt;
            return std::vector<Message>(messages.begin(), at);
        };
        if (!WaitFor([&] { return beforeBarrier().has_value(); }, BrokerWaitMs))
            return {{0, "the subscriber's own message never came"}};
        // Once the barrier has come, the messages before it no longer change, so this second call
        // surely has a value.
        return Latest(*beforeBarrier(), true);
    }

    // Members are destroyed in reverse order, so the folder outlives the broker started in it.
    TempFolder folder;
    TestBroker broker;
    TestSubscriber all;
};

TEST_F(RetainedPanelStates, EveryPanelsRetainedStateIsWhatTheWindowShows)
{
    OpenWindow();
    for (size_t i = 0; i < std::size(Stages); ++i) {
        const Stage& s = Stages[i];
        SCOPED_TRACE(s.what);
        for (const Record& r : s.records)
            root.QueueEvent(r.serial, r.type, r.index, r.value);
        // The waits go from source to target: the root's queue is empty, further polls have
        // passed, the window shows the stage, and only then is the broker compared. Without the
        // window's wait, a comparison could pass on the state of the stage before.
        ASSERT_TRUE(WaitFor([&] { return root.PendingEvents() == 0; }));
        ASSERT_TRUE(WaitForPolls(root));
        ASSERT_TRUE(WaitFor([&] { return ShowsStage(s); })) << "the window never showed it";

        EXPECT_TRUE(WaitFor([&] { return Mismatch().empty(); }, BrokerWaitMs)) << Mismatch();
        // A subscriber that comes now is given those states and nothing of a panel that went.
        std::map<uint32_t, std::string> latest = Latest(all.Messages(), false);
        // The running subscriber still holds the empty message that cleared a panel, while a late
        // one gets nothing for that topic, so such entries go before the two maps are compared.
        std::erase_if(latest, [](const auto& entry) { return entry.second.empty(); });
        const std::map<uint32_t, std::string> retained = Retained(static_cast<int>(i));
        EXPECT_TRUE(retained == latest) << "retained:\n" << Listed(retained) << "the latest:\n" << Listed(latest);
    }
}

}  // namespace
