#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "alarm/OperatorAction.h"
#include "ui/alarms/AnnunciationSettings.h"

class CAlarmSound;
class CAlarmWindow;
class CDesktopNotifier;
class CPanelTabs;
class CStatusStrip;
class QAudioDevice;
class QDBusConnection;
class QWidget;

// Milliseconds since 1970 UTC.
using AlarmClock = std::function<int64_t()>;

// Calls the operator on the tree's changes: levels on the panel tabs, the
// list of calls, the sound, the window's request for attention and the
// desktop notification, and takes the operator's acknowledgements, silencing
// and shelving. Fed on the window's thread with each state as the change left
// it. A panel that stops answering keeps its calls as last known.
class CAnnunciator : public QObject {
    Q_OBJECT
public:
    // The station's own faults, each a fault call of its own while it lasts.
    enum class StationFault : uint32_t { Journal = 1, Broker = 2 };

    CAnnunciator(CPanelTabs& tabs, CStatusStrip& strip, QWidget& mainWindow,
                 const QAudioDevice& audio, const QDBusConnection& bus);
    ~CAnnunciator() override;

    void OnPanelAdded(uint32_t serial);
    // lost: the line's record forgot it (its master's link lost); else the
    // window started afresh (another port), and its calls are over. True when
    // the panel's calls stand: its tab stays, with their level, until it is back.
    bool OnPanelRemoved(uint32_t serial, bool lost);
    // Another line: the calls of the panels gone from the old one are over too.
    void EndKeptPanels();
    // A zone state word, device status, lines word or mode as a change left
    // it; reported is false for a state the tree forgot.
    void OnState(uint32_t serial, AlarmElement element, uint32_t number, int32_t value, bool reported = true);
    // One of the station's faults began or ended.
    void OnStationFault(StationFault fault, bool on);

    // Every acknowledgement, one by one or all at once, passes here; one not
    // yet acknowledged is told with OperatorActed, as is every silencing and
    // shelving. The comment may be empty.
    void Acknowledge(const AlarmKey& key, const std::string& comment = {});
    void AcknowledgeAll(const std::string& comment = {});
    void Silence(const std::string& comment = {});
    // A fault or disablement put off until then, with a reason; false when refused.
    bool Shelve(const AlarmKey& key, int64_t untilMs, const std::string& reason);
    // The shelved calls whose time has ended come back; checked every second.
    void ExpireShelved();
    // The clock of the calls' times and of shelving; the system's unless set.
    void SetClock(AlarmClock clock);
    int64_t Now() const { return clock(); }

    // Settings the settings dialog has written: taken at once and shown in the list's window.
    void TakeSettings(const AnnunciationSettings& s);

    const CAlarmBoard& Board() const { return board; }
    CAlarmWindow& ListWindow() const { return *list; }
    CAlarmSound& Sound() const { return *sound; }
    CDesktopNotifier& Notifier() const { return *notifier; }
    // When a tab last changed its level.
    std::chrono::steady_clock::time_point TabChangedAt() const { return tabChangedAt; }

Q_SIGNALS:
    void OperatorActed(const OperatorAction& action);
    // The worst level of a panel's calls changed.
    void PanelLevelChanged(uint32_t serial, AlarmLevel level);

private:
    void Take(const AlarmKey& key, AlarmLevel level, const std::string& text);
    void ShowPanelLevel(uint32_t serial);
    void ScheduleRefresh();
    void Refresh();
    // The list of calls and the counts are renewed at once after a quiet
    // spell, then at most once per pause, which doubles while changes keep
    // coming; what comes during a pause is shown when it ends.
    void ShowListSoon();
    void EndListPause();
    void ShowList();
    void Call(const std::vector<AlarmKey>& calls);
    void TellPanelLevels();
    void ApplySettings(const AnnunciationSettings& s);
    QString ElementName(const AlarmKey& key) const;

    CPanelTabs& tabs;
    CStatusStrip& strip;
    QWidget& mainWindow;
    CAlarmBoard board;
    AnnunciationSettings settings;
    CAlarmSound* sound;
    CDesktopNotifier* notifier;
    CAlarmWindow* list;
    AlarmClock clock;
    std::set<uint32_t> known;
    std::set<uint32_t> kept;  // gone with the line, calls standing, tab kept
    std::map<uint32_t, AlarmLevel> told;  // each panel's level as last told
    std::vector<AlarmKey> newCalls;
    bool refreshPending = false;
    bool operatorActed = false;  // an acknowledgement or a silence since the last refresh
    QTimer listTimer;
    QTimer shelfTimer;
    bool listDue = false;  // changes not yet shown in the list
    AlarmLevel shownSite = AlarmLevel::Normal;  // the site's level as the list last showed it
    std::chrono::steady_clock::time_point tabChangedAt{};
};
