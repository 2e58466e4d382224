#pragma once
#include <QDialog>
#include <QString>
#include <map>

#include "ui/alarms/AnnunciationSettings.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

// The station's settings beyond the window's own, in the groups and under
// the keys the station reads: "Journal", "Mqtt" and "Annunciation", each
// key written as an operator would write it by hand (a value at its default
// or empty is left out), and the start with the session. The calls' settings
// and the start take effect at once; the journal's and the broker's at the
// next start.
class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget* parent);

    // Shows what the store holds; a value absent or not one the station takes shows its default.
    void Load();
    // Writes every field; false, writing nothing, when a field's value is refused, its reason beside it.
    bool Save();
    // The reason shown beside the field of this "Group/Key", empty when none.
    QString Problem(const QString& key) const;
    // Since the dialog opened, a change that takes effect only at the next start was saved.
    bool RestartNeeded() const { return restartNeeded; }
    // What the operator is told then.
    static QString RestartNote();

    void accept() override;

Q_SIGNALS:
    void AnnunciationChanged(const AnnunciationSettings& settings);

private:
    struct Field {
        QWidget* editor;
        QLabel* problem;
        int fallback;  // numbers and switches: the value left out
        bool restart;  // takes effect at the next start
    };
    QWidget* AddText(QFormLayout& form, const char* key, const char* label, const QString& hint, bool restart);
    QWidget* AddFile(QFormLayout& form, const char* key, const char* label, bool restart);
    void AddNumber(QFormLayout& form, const char* key, const char* label, int least, int most, int fallback,
                   bool restart);
    void AddSwitch(QFormLayout& form, const char* key, const char* label, int fallback, bool restart);
    QLabel* AddProblem(QFormLayout& form);
    QString Check(const QString& key, const QString& value) const;

    std::map<QString, Field> fields;  // by "Group/Key"
    QCheckBox* autostart = nullptr;
    bool restartNeeded = false;
};
