#include "ui/alarms/Annunciator.h"

#include <QApplication>
#include <algorithm>
#include <QDateTime>
#include <QTimer>

#include "tree/P2bTree.h"
#include "tree/Texts.h"
#include "ui/alarms/AlarmLook.h"
#include "ui/alarms/AlarmSound.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/DesktopNotifier.h"
#include "ui/PanelTabs.h"
#include "ui/StatusStrip.h"
#include "ui/views/StatusTables.h"

namespace {
const char* const SoundKey = "sound";
const char* const SiteKey = "site";
// A burst of state changes (a panel's reset, a flood of events) renews the
// list of calls and the counts a few times a second at first, then once a
// second while it lasts, not once per change.
constexpr int ListPeriodMs = 250;
constexpr int MaxListPeriodMs = 1000;
constexpr const char* ZoneName = "Луч %1";
constexpr const char* LinesName = "линии";
constexpr const char* ModeName = "режим";
constexpr const char* ModeUnknown = "режим %1";
constexpr const char* MoreCalls = "\n…и ещё %1";
constexpr const char* StationName = "станция";
constexpr const char* JournalFault = "журнал не записывается";
constexpr const char* BrokerFault = "брокер не принимает записи";
constexpr int ShelfCheckMs = 1000;

// A state the tree does not know yet: the panel has said nothing of it.
bool NotYetKnown(AlarmElement element, int32_t value)
{
    switch (element) {
    case AlarmElement::Zone:
        return (value & ZoneUnknown) != 0;
    case AlarmElement::Device:
        return value == DeviceStatusUnknown;
    case AlarmElement::Lines:
        return value == LinesUnknown;
    case AlarmElement::Mode:
    case AlarmElement::Station:
        break;
    }
    return false;
}

std::string ModeText(int32_t mode)
{
    const ModeEntry* e = FindModeEntry(mode);
    if (e != nullptr && e->text != nullptr)
        return e->text;
    return QString::fromUtf8(ModeUnknown).arg(mode).toStdString();
}
}  // namespace

CAnnunciator::CAnnunciator(CPanelTabs& tabs, CStatusStrip& strip, QWidget& mainWindow, const QAudioDevice& audio,
                           const QDBusConnection& bus)
    : tabs(tabs),
      strip(strip),
      mainWindow(mainWindow),
      settings(ReadAnnunciationSettings()),
      sound(new CAlarmSound(audio, this)),
      notifier(new CDesktopNotifier(bus, this)),
      list(new CAlarmWindow(&mainWindow, settings, [this](const AlarmKey& key) { return ElementName(key); })),
      clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    notifier->SetEnabled(settings.notifications);
    strip.SetMessage(QString::fromUtf8(SoundKey), sound->FallbackReason());
    connect(sound, &CAlarmSound::FallbackTaken, this,
            [this](const QString& reason) { this->strip.SetMessage(QString::fromUtf8(SoundKey), reason); });
    connect(list, &CAlarmWindow::Acknowledge, this,
            [this](const AlarmKey& key, const QString& comment) { Acknowledge(key, comment.toStdString()); });
    connect(list, &CAlarmWindow::AcknowledgeAll, this,
            [this](const QString& comment) { AcknowledgeAll(comment.toStdString()); });
    connect(list, &CAlarmWindow::Silence, this, [this](const QString& comment) { Silence(comment.toStdString()); });
    connect(list, &CAlarmWindow::Shelve, this,
            [this](const AlarmKey& key, qint64 forMs, qint64 untilMs, const QString& reason) {
                if (!Shelve(key, forMs > 0 ? clock() + forMs : untilMs, reason.toStdString()))
                    list->ShowRefusal();
            });
    connect(list, &CAlarmWindow::SettingsChanged, this, &CAnnunciator::ApplySettings);
    listTimer.setSingleShot(true);
    connect(&listTimer, &QTimer::timeout, this, &CAnnunciator::EndListPause);
    shelfTimer.setInterval(ShelfCheckMs);
    connect(&shelfTimer, &QTimer::timeout, this, &CAnnunciator::ExpireShelved);
    Refresh();
}

CAnnunciator::~CAnnunciator() = default;

// A panel's reset notifications come before its tab and say only "not yet
// known"; every change after them is notified after it. A panel back after
// its removal answers again.
void CAnnunciator::OnPanelAdded(uint32_t serial)
{
    known.insert(serial);
    kept.erase(serial);
    Take({serial, AlarmElement::Mode, 0}, AlarmLevel::Normal, ModeText(ModeLinked));
}

// A panel gone from the tree with its master's link no longer answers: its
// calls stand as last known, and its link lost is a call of its own. One the
// window let go (another port) has every call over, to be acknowledged.
bool CAnnunciator::OnPanelRemoved(uint32_t serial, bool lost)
{
    known.erase(serial);
    if (!lost) {
        board.ClearPanel(serial, clock());
        ScheduleRefresh();
        return false;
    }
    const std::vector<AlarmKey> keys = board.Keys();
    if (std::none_of(keys.begin(), keys.end(), [serial](const AlarmKey& k) { return k.serial == serial; }))
        return false;
    board.LosePanel(serial);
    Take({serial, AlarmElement::Mode, 0}, ModeLevel(ModeNoLink), ModeText(ModeNoLink));
    kept.insert(serial);
    return true;
}

void CAnnunciator::EndKeptPanels()
{
    for (uint32_t serial : kept)
        board.ClearPanel(serial, clock());
    kept.clear();
    ScheduleRefresh();
}

// Only the panel's report lowers a call: a state the tree forgot or does not
// know yet leaves it as it stands, not current. The mode is always the
// panel's link as the station sees it.
void CAnnunciator::OnState(uint32_t serial, AlarmElement element, uint32_t number, int32_t value, bool reported)
{
    if (!known.count(serial))
        return;
    const AlarmKey key{serial, element, number};
    if (element != AlarmElement::Mode && (!reported || NotYetKnown(element, value))) {
        if (board.Find(key) != nullptr) {
            board.Lose(key);
            ScheduleRefresh();
        }
        return;
    }
    switch (element) {
    case AlarmElement::Zone:
        Take(key, ZoneLevel(value), PickZoneEntry(value).text);
        break;
    case AlarmElement::Device:
        Take(key, DeviceLevel(value), QString::asprintf(PickDeviceEntry(value).format, value).toStdString());
        break;
    case AlarmElement::Lines:
        Take(key, LinesLevel(value), LinesText(value));
        break;
    case AlarmElement::Mode:
        Take(key, ModeLevel(value), ModeText(value));
        break;
    case AlarmElement::Station:
        return;
    }
    ShowPanelLevel(serial);
}

void CAnnunciator::OnStationFault(StationFault fault, bool on)
{
    const bool journal = fault == StationFault::Journal;
    Take({0, AlarmElement::Station, static_cast<uint32_t>(fault)}, on ? AlarmLevel::Fault : AlarmLevel::Normal,
         journal ? JournalFault : BrokerFault);
}

void CAnnunciator::Acknowledge(const AlarmKey& key, const std::string& comment)
{
    const AlarmEntry* found = board.Find(key);
    if (found == nullptr)
        return;
    const AlarmEntry before = *found;
    board.Acknowledge(key);
    if (!before.acknowledged)
        Q_EMIT OperatorActed({OperatorAction::Kind::Acknowledge, before, 0, comment});
    operatorActed = true;
    ScheduleRefresh();
}

void CAnnunciator::AcknowledgeAll(const std::string& comment)
{
    for (const AlarmKey& key : board.Keys())
        Acknowledge(key, comment);
}

void CAnnunciator::Silence(const std::string& comment)
{
    AlarmEntry silenced{};
    silenced.key = {0, AlarmElement::Mode, 0};
    silenced.level = silenced.peak = board.SoundLevel();
    board.Silence();
    Q_EMIT OperatorActed({OperatorAction::Kind::Silence, silenced, 0, comment});
    operatorActed = true;
    ScheduleRefresh();
}

bool CAnnunciator::Shelve(const AlarmKey& key, int64_t untilMs, const std::string& reason)
{
    const AlarmEntry* found = board.Find(key);
    if (found == nullptr)
        return false;
    const AlarmEntry before = *found;
    if (!board.Shelve(key, untilMs, reason, clock()))
        return false;
    Q_EMIT OperatorActed({OperatorAction::Kind::Shelve, before, untilMs, reason});
    if (!shelfTimer.isActive())
        shelfTimer.start();
    operatorActed = true;
    ScheduleRefresh();
    return true;
}

void CAnnunciator::ExpireShelved()
{
    const std::vector<AlarmKey> back = board.ExpireShelved(clock());
    newCalls.insert(newCalls.end(), back.begin(), back.end());
    if (board.Counts().shelved == 0)
        shelfTimer.stop();
    ScheduleRefresh();
}

void CAnnunciator::SetClock(AlarmClock c)
{
    clock = std::move(c);
}

void CAnnunciator::Take(const AlarmKey& key, AlarmLevel level, const std::string& text)
{
    const AlarmEntry* before = board.Find(key);
    if (before == nullptr && level == AlarmLevel::Normal)
        return;  // the usual case, and no work
    if (board.Update(key, level, text, clock()))
        newCalls.push_back(key);
    ScheduleRefresh();
}

void CAnnunciator::ShowPanelLevel(uint32_t serial)
{
    if (tabs.SetLevel(serial, board.PanelLevel(serial)))
        tabChangedAt = std::chrono::steady_clock::now();
}

// Bursts of notifications (a panel's reset) end in one refresh.
void CAnnunciator::ScheduleRefresh()
{
    if (refreshPending)
        return;
    refreshPending = true;
    QTimer::singleShot(0, this, &CAnnunciator::Refresh);
}

void CAnnunciator::Refresh()
{
    refreshPending = false;
    for (const std::set<uint32_t>* panels : {&known, &kept})
        for (uint32_t serial : *panels)
            ShowPanelLevel(serial);
    if (operatorActed || board.SiteLevel() > shownSite)
        ShowList();  // what the operator did, and a worse call than any shown, even amid a flood, show at once
    else
        ShowListSoon();
    operatorActed = false;
    if (!newCalls.empty()) {
        Call(newCalls);
        newCalls.clear();
    }
    sound->Play(settings.sound ? board.SoundLevel() : AlarmLevel::Normal, settings.volume);
    TellPanelLevels();
}

// The panels still in the tree, and those gone whose calls stand.
void CAnnunciator::TellPanelLevels()
{
    for (uint32_t serial : known)
        told.try_emplace(serial, AlarmLevel::Normal);
    for (auto it = told.begin(); it != told.end();) {
        const uint32_t serial = it->first;
        const AlarmLevel level = board.PanelLevel(serial);
        const bool changed = level != it->second;
        it->second = level;
        it = level == AlarmLevel::Normal && !known.count(serial) ? told.erase(it) : std::next(it);
        if (changed)
            Q_EMIT PanelLevelChanged(serial, level);
    }
}

void CAnnunciator::ShowListSoon()
{
    if (listTimer.isActive()) {
        listDue = true;  // shown when the pause ends
        return;
    }
    ShowList();
    listTimer.start(ListPeriodMs);
}

void CAnnunciator::EndListPause()
{
    if (!listDue)
        return;  // a quiet spell: the next change shows at once
    ShowList();
    listTimer.start(std::min(2 * listTimer.interval(), MaxListPeriodMs));
}

void CAnnunciator::ShowList()
{
    listDue = false;
    shownSite = board.SiteLevel();
    list->ShowRows(board.Entries(), board.SiteLevel(), board.Counts());
    const AlarmCounts counts = board.Counts();
    strip.SetMessage(QString::fromUtf8(SiteKey), CountsText(counts), ShortCountsText(counts));
}

// The list opens by itself, the window asks for attention, the desktop is
// told; not for disablements and tests, which are only listed.
void CAnnunciator::Call(const std::vector<AlarmKey>& calls)
{
    AlarmLevel worst = AlarmLevel::Normal;
    const AlarmEntry* first = nullptr;
    size_t sounding = 0;
    for (const AlarmKey& key : calls) {
        const AlarmEntry* e = board.Find(key);
        if (e == nullptr || !Sounds(e->level) || e->Shelved())
            continue;
        ++sounding;
        if (e->level > worst) {
            worst = e->level;
            first = e;
        }
    }
    if (first == nullptr)
        return;  // each went back to normal before it could be told, or calls for nothing
    list->show();
    if (!list->isActiveWindow())
        list->raise();  // the active window is the operator's: it stands in front already
    QApplication::alert(&mainWindow);
    QString body = QStringLiteral("%1 %2: %3")
                       .arg(first->key.serial)
                       .arg(ElementName(first->key), QString::fromStdString(first->text));
    if (sounding > 1)
        body += QString::fromUtf8(MoreCalls).arg(sounding - 1);
    notifier->Notify(worst, LevelWord(worst), body);
}

void CAnnunciator::ApplySettings(const AnnunciationSettings& s)
{
    settings = s;
    WriteAnnunciationSettings(s);
    notifier->SetEnabled(s.notifications);
    sound->Play(AlarmLevel::Normal, s.volume);  // a new volume starts the tone anew
    ScheduleRefresh();
}

void CAnnunciator::TakeSettings(const AnnunciationSettings& s)
{
    settings = s;
    list->ShowSettings(s);
    notifier->SetEnabled(s.notifications);
    sound->Play(AlarmLevel::Normal, s.volume);
    ScheduleRefresh();
}

QString CAnnunciator::ElementName(const AlarmKey& key) const
{
    switch (key.element) {
    case AlarmElement::Zone:
        return QString::fromUtf8(ZoneName).arg(key.number, 3, 10, QLatin1Char('0'));
    case AlarmElement::Device: {
        char name[64];
        FormatElementName(name, sizeof name, key.serial, key.number);
        return QString::fromUtf8(name);
    }
    case AlarmElement::Lines:
        return QString::fromUtf8(LinesName);
    case AlarmElement::Mode:
        return QString::fromUtf8(ModeName);
    case AlarmElement::Station:
        return QString::fromUtf8(StationName);
    }
    return QString();
}
