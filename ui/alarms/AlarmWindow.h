#pragma once
#include <QWidget>
#include <vector>

#include "alarm/AlarmBoard.h"
#include "ui/alarms/AnnunciationSettings.h"
#include "ui/alarms/CallList.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The calls that stand or are not yet acknowledged, in a window of its own
// beside the main one: the site's level and the count of each condition
// above, the shelved calls apart below, the operator's answers with an
// optional comment, shelving with its reason, and the calls' settings. It
// stays inside the screen's available area whenever it is shown.
class CAlarmWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QKeyCombination AcknowledgeKey = Qt::CTRL | Qt::Key_K;
    static constexpr QKeyCombination AcknowledgeAllKey = Qt::CTRL | Qt::SHIFT | Qt::Key_K;
    static constexpr QKeyCombination SilenceKey = Qt::CTRL | Qt::Key_M;

    CAlarmWindow(QWidget* owner, const AnnunciationSettings& settings, const ElementNamer& name);

    // Calls in the order shown; the shelved ones go to the list apart.
    void ShowRows(std::vector<AlarmEntry> calls, AlarmLevel site, const AlarmCounts& counts);
    // Settings changed elsewhere, shown without being told back.
    void ShowSettings(const AnnunciationSettings& settings);
    // The operator's shelving was refused.
    void ShowRefusal();
    CCallList* List() const { return list; }
    CCallList* ShelvedList() const { return shelvedList; }
    QString CountsShown() const;

Q_SIGNALS:
    void Acknowledge(const AlarmKey& key, const QString& comment);
    void AcknowledgeAll(const QString& comment);
    void Silence(const QString& comment);
    // For forMs from now, or until untilMs when forMs is 0.
    void Shelve(const AlarmKey& key, qint64 forMs, qint64 untilMs, const QString& reason);
    void SettingsChanged(const AnnunciationSettings& settings);
    // The rows stand as the calls are now.
    void RowsRenewed();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLayout* BuildAnswers();
    QLayout* BuildShelving();
    QLayout* BuildSettings();
    void AddShortcut(QKeyCombination key, void (CAlarmWindow::*slot)());
    void AcknowledgeChosen();
    void AcknowledgeEvery();
    void SilenceAll();
    void ShelveChosen();
    void ShowShelveChoice();
    // Emptied once it has gone with an answer.
    QString TakeComment();
    void Note(const char* text);
    void TellSettings();
    void KeepInsideScreen();

    QLabel* site;
    QLabel* counts;
    CCallList* list;
    QLabel* shelvedTitle;
    CCallList* shelvedList;
    QLineEdit* comment;
    QPushButton* acknowledge;
    QPushButton* acknowledgeAll;
    QPushButton* silence;
    QComboBox* shelveFor;
    QDateTimeEdit* shelveUntil;
    QLineEdit* reason;
    QPushButton* shelve;
    QLabel* note;
    QCheckBox* sound;
    QSlider* volume;
    QCheckBox* notifications;
    QCheckBox* blink;
    bool placed = false;
};
