#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "ui/alarms/AnnunciationSettings.h"

class CAlarmSound;
class CAlarmWindow;
class CDesktopNotifier;
class CPanelTabs;
class CStatusStrip;
class QAudioDevice;
class QDBusConnection;
class QWidget;

// Calls the operator on the tree's changes: levels on the panel tabs, the
// list of calls, the sound, the window's request for attention and the
// desktop notification, and takes the operator's acknowledgements. Fed on the
// window's thread with each state as the change left it.
class CAnnunciator : public QObject {
    Q_OBJECT
public:
    CAnnunciator(CPanelTabs& tabs, CStatusStrip& strip, QWidget& mainWindow,
                 const QAudioDevice& audio, const QDBusConnection& bus);
    ~CAnnunciator() override;

    void OnPanelAdded(uint32_t serial);
    void OnPanelRemoved(uint32_t serial);
    // A zone state word, device status, lines word or mode as a change left it.
    void OnState(uint32_t serial, AlarmElement element, uint32_t number, int32_t value);

    // Every acknowledgement, one by one or all at once, passes here; one not
    // yet acknowledged is told with Acknowledged.
    void Acknowledge(const AlarmKey& key);
    void AcknowledgeAll();
    void Silence();

    // Settings the settings dialog has written: taken at once and shown in the list's window.
    void TakeSettings(const AnnunciationSettings& s);

    const CAlarmBoard& Board() const { return board; }
    CAlarmWindow& ListWindow() const { return *list; }
    CAlarmSound& Sound() const { return *sound; }
    CDesktopNotifier& Notifier() const { return *notifier; }
    // When a tab last changed its level.
    std::chrono::steady_clock::time_point TabChangedAt() const { return tabChangedAt; }

Q_SIGNALS:
    // The alarm as it stood when the operator acknowledged it.
    void Acknowledged(const AlarmEntry& alarm);

private:
    void Take(const AlarmKey& key, AlarmLevel level, const std::string& text);
    void ShowPanelLevel(uint32_t serial);
    void ScheduleRefresh();
    void Refresh();
    // The list of calls is rebuilt at most once per ListPeriodMs: the first
    // change after a quiet spell at once, the rest of a burst at the period's end.
    void ShowListSoon();
    void ShowList();
    void Call(const std::vector<AlarmKey>& calls);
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
    std::set<uint32_t> known;
    std::vector<AlarmKey> newCalls;
    bool refreshPending = false;
    bool operatorActed = false;  // an acknowledgement or a silence since the last refresh
    QTimer listTimer;
    std::chrono::steady_clock::time_point listShownAt{};
    std::chrono::steady_clock::time_point tabChangedAt{};
};
