#pragma once
#include <QDialog>
#include <cstdint>
#include <memory>

#include "ui/MyPoller.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;
class CAnnunciator;
class CColoredStatic;
class CEventList;
class CHistoryDlg;
class CSettingsDlg;
class CGridCtrl;
class CLatchButton;
class CNumberBox;
class CPanelTabs;
class CSearchEvent;
class CStatusStrip;
class CStation;
class CStatusView;

// The station's main window: port choice, panel tabs, status grid and labels,
// event list, log file and the operator's commands. It owns the one poller,
// and starts and ends the station that takes the poller's records.
class CP2B_dazove3Dlg : public QDialog {
    Q_OBJECT
public:
    explicit CP2B_dazove3Dlg(CStation& station, QWidget* parent = nullptr);
    ~CP2B_dazove3Dlg() override;

    // Posted notifications: first = id + index × 65536, second = the serial.
    // True for the ids 103 to 108, which it hands on.
    bool OnCommand(uint32_t first, uint32_t second);
    void AddPanelTab(uint32_t serial);
    void KeepPanelTab(uint32_t serial);
    void RemovePanelTab(uint32_t serial);

    // The selected tab's panel, 0 when no tab is selected.
    uint32_t GetCurrentPanel() const;
    void RebuildGrid();
    void UpdateZoneRow(uint32_t serial, uint32_t zone);
    void UpdateDeviceRow(uint32_t serial, uint32_t index);
    void UpdateLineLabels(uint32_t serial);
    void UpdateModeLabel(uint32_t serial);

    // Starts an empty "log.txt" beside the executable, or in the state folder
    // when the executable's folder takes no file; no log when neither does.
    void OpenLogFile();
    // A keypad write of type 1 to 3 with the number box's button number.
    void SendButtonCommand(uint32_t type);

    // The journal's history window, made at the first call and shown again after.
    CHistoryDlg* OpenHistory();
    // The list of calls, at any time, whether it has calls or not.
    void OpenCalls();
    // The settings dialog, from the background menu and Ctrl+comma; made at the first call.
    CSettingsDlg* OpenSettings();

    void accept() override;
    void done(int result) override;
    // How often the window looks for a root by itself while none answers.
    void SetRootSearchInterval(uint32_t ms);

    // The calls on the operator and the acknowledgements.
    CAnnunciator& Annunciator() const { return *annunciator; }

    // What the operator is told of the broker; empty while nothing is published.
    QString MqttStatus() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void BindControls();
    void GiveMnemonics();
    void Connect();
    void OnInitDialog();
    void FillPortList(int port);
    void OnPortPicked(int item);
    void OnLogClicked(bool ticked);
    void OnFindRoot();
    // Starts afresh on the line; the root search's end comes later, posted.
    // asked: the operator pressed "Найти корневой", who is told when none answers.
    void Restart(bool asked);
    void OnSearchEnd(const CSearchEvent& search);
    void OnLinkEvent(uint32_t serial, uint32_t value);
    // The port, its device and why the line is up or down, in the strip and the port list's tooltip.
    void ShowPortState();
    // The log box's tooltip: the log's path, lines lost, or that no log is open.
    void ShowLogState();
    void OnViewZones();
    void OnViewDevices();
    void ShowViewButtons();
    void EnableFindRoot();
    // Reads the number box into buttonNumber; tells the operator when it holds no number.
    bool ReadButtonNumber();
    void ShowAbout();
    // The broker's state in the status strip, only while the station publishes.
    void ShowMqttStatus(const QString& text);
    template <class T>
    T* Control(int id) const;

    int32_t ViewMode = 0;
    CStation& station;  // before the poller, which writes to it
    CMyPoller poller;
    uint32_t buttonNumber = 0;
    bool rootAnswers = false;
    bool searching = false;    // the latest restart's own search has not ended
    bool searchAsked = false;  // and the operator asked for it
    uint64_t logLinesLostShown = 0;  // in the log box's tooltip

    CNumberBox* numberBox = nullptr;
    CPanelTabs* tabs = nullptr;
    CEventList* eventList = nullptr;
    CGridCtrl* grid = nullptr;
    QComboBox* portList = nullptr;
    QCheckBox* logBox = nullptr;
    CLatchButton* zonesButton = nullptr;
    CLatchButton* devicesButton = nullptr;
    QPushButton* findRootButton = nullptr;
    CColoredStatic* lineLabels[4] = {};
    CColoredStatic* banner = nullptr;
    std::unique_ptr<CStatusView> statusView;
    CStatusStrip* statusStrip = nullptr;
    QToolButton* callsButton = nullptr;  // at the strip's end: opens the list of calls
    CHistoryDlg* history = nullptr;
    CSettingsDlg* settings = nullptr;
    std::unique_ptr<CAnnunciator> annunciator;  // after the poller, so it goes first
};
