#pragma once
#include <QIcon>
#include <QWidget>
#include <array>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "ui/alarms/AnnunciationSettings.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;

// One row of the list of calls, as the window shows it.
struct AlarmRow {
    AlarmEntry entry;
    QString panel;
    QString element;
};

// The list of calls that are active or not yet acknowledged, in a window of
// its own beside the main one, with the operator's answers to them and the
// calls' settings.
class CAlarmWindow : public QWidget {
    Q_OBJECT
public:
    explicit CAlarmWindow(QWidget* owner, const AnnunciationSettings& settings);

    void ShowRows(const std::vector<AlarmRow>& rows, AlarmLevel site);
    // Settings changed elsewhere, shown without being told back.
    void ShowSettings(const AnnunciationSettings& settings);
    QTreeWidget* List() const { return list; }

Q_SIGNALS:
    void Acknowledge(const AlarmKey& key);
    void AcknowledgeAll();
    void Silence();
    void SettingsChanged(const AnnunciationSettings& settings);
    // The rows stand as the calls are now.
    void RowsRenewed();

private:
    void AcknowledgeSelected();
    void TellSettings();

    QLabel* site;
    QTreeWidget* list;
    QPushButton* acknowledge;
    QPushButton* acknowledgeAll;
    QPushButton* silence;
    QCheckBox* sound;
    QSlider* volume;
    QCheckBox* notifications;
    std::vector<AlarmKey> keys;  // by row
    std::vector<AlarmEntry> shown;  // by row, as the row shows it
    std::array<QIcon, AlarmLevelCount> icons;     // by level
};
