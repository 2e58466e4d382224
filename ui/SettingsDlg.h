#pragma once
#include <QDialog>
#include <QString>
#include <map>

#include "ui/NamedFileCheck.h"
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
// or empty is left out), and the start with the session. Each group saved
// changed is told, for the station to take it at once.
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
    // A check of a file named is under way.
    bool Checking() const;

    void accept() override;

Q_SIGNALS:
    void AnnunciationChanged(const AnnunciationSettings& settings);
    // A key of the group was saved with a value other than the one before.
    void JournalChanged();
    void BrokerChanged();

private:
    struct Field {
        QWidget* editor;
        QLabel* problem;
        int fallback;  // numbers and switches: the value left out
        CNamedFileCheck* files;  // a file's field: its check
    };
    void AddText(QFormLayout& form, const char* key, const char* label, const QString& hint);
    void AddFile(QFormLayout& form, const char* key, const char* label, CNamedFileCheck::Check check);
    void CheckFile(QLineEdit* edit);
    void AddNumber(QFormLayout& form, const char* key, const char* label, int least, int most, int fallback);
    void AddSwitch(QFormLayout& form, const char* key, const char* label, int fallback);
    QLabel* AddProblem(QFormLayout& form);
    QString Check(const QString& key, const QString& value) const;

    std::map<QString, Field> fields;  // by "Group/Key"
    QCheckBox* autostart = nullptr;
};
