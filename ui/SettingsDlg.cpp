#include "ui/SettingsDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "station/StationPublisher.h"
#include "station/StoredSettings.h"
#include "ui/AutostartEntry.h"

namespace {
constexpr const char* Title = "Настройки";
constexpr const char* AutostartFailed = "не удалось записать %1";
constexpr const char* HostHasBlank = "в имени брокера не может быть пробелов";
constexpr int DefaultKeepDays = 1826;

QSettings Store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
}

QLabel* ProblemLabel(QWidget* owner)
{
    auto* label = new QLabel(owner);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    label->hide();
    return label;
}
}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QString::fromUtf8(Title));
    auto* pages = new QTabWidget(this);

    auto* journal = new QWidget(pages);
    auto* journalForm = new QFormLayout(journal);
    AddNumber(*journalForm, "Journal/KeepDays", "&Хранить записи, дней (0 — всегда):", 0, 36500, DefaultKeepDays, true);
    AddNumber(*journalForm, "Journal/MaxMegabytes", "&Наибольший размер, МБ (0 — без предела):", 0, 1048576, 0, true);
    AddSwitch(*journalForm, "Journal/Durable", "&Каждую запись сразу на диск (медленнее)", 0, true);
    pages->addTab(journal, QStringLiteral("&Журнал"));

    auto* broker = new QWidget(pages);
    auto* brokerForm = new QFormLayout(broker);
    AddText(*brokerForm, "Mqtt/Host", "&Брокер (пусто — не передавать):", QString(), true);
    AddNumber(*brokerForm, "Mqtt/Port", "П&орт (0 — 1883, с TLS 8883):", 0, 65535, 0, true);
    AddFile(*brokerForm, "Mqtt/CaFile", "&Сертификат центра (TLS):", true);
    AddFile(*brokerForm, "Mqtt/CertFile", "Се&ртификат станции:", true);
    AddFile(*brokerForm, "Mqtt/KeyFile", "&Ключ станции:", true);
    AddText(*brokerForm, "Mqtt/User", "&Пользователь:", QString(), true);
    AddFile(*brokerForm, "Mqtt/PasswordFile", "&Файл пароля:", true);
    AddText(*brokerForm, "Mqtt/StationId", "&Имя станции:", QStringLiteral("имя компьютера"), true);
    AddText(*brokerForm, "Mqtt/Prefix", "Пр&ефикс тем:", QStringLiteral("p2b/<имя станции>"), true);
    pages->addTab(broker, QStringLiteral("&Брокер MQTT"));

    auto* calls = new QWidget(pages);
    auto* callsForm = new QFormLayout(calls);
    AddSwitch(*callsForm, "Annunciation/Sound", "&Звук", 1, false);
    AddNumber(*callsForm, "Annunciation/Volume", "&Громкость, %:", 0, 100, 100, false);
    AddSwitch(*callsForm, "Annunciation/Notifications", "&Уведомления рабочего стола", 1, false);
    AddSwitch(*callsForm, "Annunciation/Blinking", "&Мигание вкладок", 1, false);
    pages->addTab(calls, QStringLiteral("&Оповещение"));

    auto* start = new QWidget(pages);
    auto* startForm = new QFormLayout(start);
    autostart = new QCheckBox(QStringLiteral("&Запускать вместе с сеансом"), start);
    autostart->setObjectName(QStringLiteral("autostart"));
    startForm->addRow(autostart);
    fields[QStringLiteral("autostart")] = {autostart, AddProblem(*startForm), 0, false};
    pages->addTab(start, QStringLiteral("&Запуск"));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Сохранить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("О&тмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    Load();
}

QLabel* CSettingsDlg::AddProblem(QFormLayout& form)
{
    QLabel* problem = ProblemLabel(form.parentWidget());
    form.addRow(QString(), problem);
    return problem;
}

QWidget* CSettingsDlg::AddText(QFormLayout& form, const char* key, const char* label, const QString& hint,
                               bool restart)
{
    auto* edit = new QLineEdit(form.parentWidget());
    edit->setObjectName(QString::fromUtf8(key));
    edit->setPlaceholderText(hint);
    form.addRow(QString::fromUtf8(label), edit);
    fields[QString::fromUtf8(key)] = {edit, AddProblem(form), 0, restart};
    return edit;
}

QWidget* CSettingsDlg::AddFile(QFormLayout& form, const char* key, const char* label, bool restart)
{
    auto* row = new QWidget(form.parentWidget());
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QString::fromUtf8(key));
    auto* pick = new QPushButton(QStringLiteral("..."), row);
    pick->setToolTip(QStringLiteral("Выбрать файл"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(edit, 1);
    line->addWidget(pick);
    connect(pick, &QPushButton::clicked, this, [this, edit] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), edit->text());
        if (!file.isEmpty())
            edit->setText(file);
    });
    form.addRow(QString::fromUtf8(label), row);
    auto* caption = qobject_cast<QLabel*>(form.labelForField(row));
    if (caption != nullptr)
        caption->setBuddy(edit);
    fields[QString::fromUtf8(key)] = {edit, AddProblem(form), 0, restart};
    return edit;
}

void CSettingsDlg::AddNumber(QFormLayout& form, const char* key, const char* label, int least, int most,
                             int fallback, bool restart)
{
    auto* box = new QSpinBox(form.parentWidget());
    box->setObjectName(QString::fromUtf8(key));
    box->setRange(least, most);
    form.addRow(QString::fromUtf8(label), box);
    fields[QString::fromUtf8(key)] = {box, AddProblem(form), fallback, restart};
}

void CSettingsDlg::AddSwitch(QFormLayout& form, const char* key, const char* label, int fallback, bool restart)
{
    auto* box = new QCheckBox(QString::fromUtf8(label), form.parentWidget());
    box->setObjectName(QString::fromUtf8(key));
    form.addRow(box);
    fields[QString::fromUtf8(key)] = {box, AddProblem(form), fallback, restart};
}

void CSettingsDlg::Load()
{
    const QSettings store = Store();
    for (auto& [key, field] : fields) {
        const QVariant stored = store.value(key);
        bool ok = false;
        const int number = stored.toInt(&ok);
        if (auto* edit = qobject_cast<QLineEdit*>(field.editor)) {
            edit->setText(stored.toString().trimmed());
        } else if (auto* box = qobject_cast<QSpinBox*>(field.editor)) {
            box->setValue(ok && number >= box->minimum() && number <= box->maximum() ? number : field.fallback);
        } else if (field.editor == autostart) {
            autostart->setChecked(AutostartOn());
        } else if (auto* check = qobject_cast<QCheckBox*>(field.editor)) {
            check->setChecked(ok && (number == 0 || number == 1) ? number == 1 : field.fallback == 1);
        }
        field.problem->hide();
    }
}

QString CSettingsDlg::Check(const QString& key, const QString& value) const
{
    if (key == QStringLiteral("Mqtt/Host") && value.contains(QRegularExpression(QStringLiteral("\\s"))))
        return QString::fromUtf8(HostHasBlank);
    if (key == QStringLiteral("Mqtt/StationId"))
        return TopicPartProblem(TopicPart::StationId, value.toStdString());
    if (key == QStringLiteral("Mqtt/Prefix"))
        return TopicPartProblem(TopicPart::Prefix, value.toStdString());
    return QString();
}

QString CSettingsDlg::Problem(const QString& key) const
{
    const auto found = fields.find(key);
    return found != fields.end() && !found->second.problem->isHidden() ? found->second.problem->text() : QString();
}

bool CSettingsDlg::Save()
{
    bool refused = false;
    for (auto& [key, field] : fields) {
        const auto* edit = qobject_cast<QLineEdit*>(field.editor);
        const QString problem = edit != nullptr ? Check(key, edit->text().trimmed()) : QString();
        field.problem->setText(problem);
        field.problem->setVisible(!problem.isEmpty());
        refused = refused || !problem.isEmpty();
    }
    if (refused)
        return false;
    QSettings store = Store();
    for (auto& [key, field] : fields) {
        if (field.editor == autostart)
            continue;
        QVariant value;  // none: the key is left out
        if (auto* edit = qobject_cast<QLineEdit*>(field.editor)) {
            if (!edit->text().trimmed().isEmpty())
                value = edit->text().trimmed();
        } else {
            auto* box = qobject_cast<QSpinBox*>(field.editor);
            const int number = box != nullptr ? box->value() : qobject_cast<QCheckBox*>(field.editor)->isChecked();
            if (number != field.fallback)
                value = number;
        }
        const QVariant before = store.value(key);
        if (value.isValid())
            store.setValue(key, value);
        else
            store.remove(key);
        if (field.restart && before.toString() != value.toString())
            restartNeeded = true;
    }
    store.sync();
    if (autostart->isChecked() != AutostartOn()) {
        const bool done = autostart->isChecked() ? WriteAutostart(QCoreApplication::applicationFilePath())
                                                 : RemoveAutostart();
        QLabel* problem = fields[QStringLiteral("autostart")].problem;
        problem->setText(done ? QString() : QString::fromUtf8(AutostartFailed).arg(AutostartPath()));
        problem->setVisible(!done);
    }
    Q_EMIT AnnunciationChanged(ReadAnnunciationSettings());
    return true;
}

void CSettingsDlg::accept()
{
    if (Save())
        QDialog::accept();
}

QString CSettingsDlg::RestartNote()
{
    return QStringLiteral("Настройки журнала и брокера вступят в силу после перезапуска программы");
}
