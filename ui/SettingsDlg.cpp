#include "ui/SettingsDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "station/StationPublisher.h"
#include "station/StoredSettings.h"
#include "ui/AutostartEntry.h"
#include "ui/NamedFileCheck.h"

namespace {
constexpr const char* Title = "Настройки";
constexpr const char* AutostartFailed = "не удалось записать %1";
constexpr const char* HostHasBlank = "в имени брокера не может быть пробелов";
constexpr const char* StillChecking = "файл проверяется: он не отвечает";
constexpr int DefaultKeepDays = 1826;
constexpr int SlowCheckMs = 1000;
constexpr int PathChars = 36;  // a path's field shows about so many characters  // a check still under way then is shown as such

QSettings Store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
}

template <const char* Setting>
QString TlsFileProblem(const std::string& path)
{
    return NamedFileProblem(Setting, path);
}
constexpr char CaSetting[] = "CaFile";
constexpr char CertSetting[] = "CertFile";
constexpr char KeySetting[] = "KeyFile";

QString PasswordProblem(const std::string& path)
{
    std::string password;
    const QString problem = PasswordFileProblem(path, password);
    password.assign(password.size(), '\0');
    return problem;
}

void Show(QLabel* label, const QString& problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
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
    AddNumber(*journalForm, "Journal/KeepDays", "&Хранить записи, дней (0 — всегда):", 0, 36500, DefaultKeepDays);
    AddNumber(*journalForm, "Journal/MaxMegabytes", "&Наибольший размер, МБ (0 — без предела):", 0, 1048576, 0);
    AddSwitch(*journalForm, "Journal/Durable", "&Каждую запись сразу на диск (медленнее)", 0);
    pages->addTab(journal, QStringLiteral("&Журнал"));

    auto* broker = new QWidget(pages);
    auto* brokerForm = new QFormLayout(broker);
    AddText(*brokerForm, "Mqtt/Host", "&Брокер (пусто — не передавать):", QString());
    AddNumber(*brokerForm, "Mqtt/Port", "П&орт (0 — 1883, с TLS 8883):", 0, 65535, 0);
    AddFile(*brokerForm, "Mqtt/CaFile", "&Сертификат центра (TLS):", TlsFileProblem<CaSetting>);
    AddFile(*brokerForm, "Mqtt/CertFile", "Се&ртификат станции:", TlsFileProblem<CertSetting>);
    AddFile(*brokerForm, "Mqtt/KeyFile", "&Ключ станции:", TlsFileProblem<KeySetting>);
    AddText(*brokerForm, "Mqtt/User", "&Пользователь:", QString());
    AddFile(*brokerForm, "Mqtt/PasswordFile", "&Файл пароля:", PasswordProblem);
    AddText(*brokerForm, "Mqtt/StationId", "&Имя станции:", QStringLiteral("имя компьютера"));
    AddText(*brokerForm, "Mqtt/Prefix", "Пр&ефикс тем:", QStringLiteral("p2b/<имя станции>"));
    pages->addTab(broker, QStringLiteral("&Брокер MQTT"));

    auto* calls = new QWidget(pages);
    auto* callsForm = new QFormLayout(calls);
    AddSwitch(*callsForm, "Annunciation/Sound", "&Звук", 1);
    AddNumber(*callsForm, "Annunciation/Volume", "&Громкость, %:", 0, 100, 100);
    AddSwitch(*callsForm, "Annunciation/Notifications", "&Уведомления рабочего стола", 1);
    AddSwitch(*callsForm, "Annunciation/Blinking", "&Мигание значков непринятых вызовов", 1);
    pages->addTab(calls, QStringLiteral("&Оповещение"));

    auto* start = new QWidget(pages);
    auto* startForm = new QFormLayout(start);
    autostart = new QCheckBox(QStringLiteral("&Запускать вместе с сеансом"), start);
    autostart->setObjectName(QStringLiteral("autostart"));
    startForm->addRow(autostart);
    fields[QStringLiteral("autostart")] = {autostart, AddProblem(*startForm), 0, nullptr};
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

void CSettingsDlg::AddText(QFormLayout& form, const char* key, const char* label, const QString& hint)
{
    auto* edit = new QLineEdit(form.parentWidget());
    edit->setObjectName(QString::fromUtf8(key));
    edit->setPlaceholderText(hint);
    form.addRow(QString::fromUtf8(label), edit);
    const QString name = QString::fromUtf8(key);
    QLabel* problem = AddProblem(form);
    fields[name] = {edit, problem, 0, nullptr};
    // Each character typed is checked at once: the checks read no file.
    connect(edit, &QLineEdit::textEdited, this, [this, name, problem](const QString& text) {
        Show(problem, Check(name, text.trimmed()));
    });
}

void CSettingsDlg::AddFile(QFormLayout& form, const char* key, const char* label, CNamedFileCheck::Check check)
{
    auto* row = new QWidget(form.parentWidget());
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QString::fromUtf8(key));
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * PathChars);
    auto* pick = new QToolButton(row);  // as wide as its text, not as a dialog's button
    pick->setText(QStringLiteral("..."));
    pick->setToolTip(QStringLiteral("Выбрать файл"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(edit, 1);
    line->addWidget(pick);
    connect(pick, &QToolButton::clicked, this, [this, edit] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), edit->text());
        if (!file.isEmpty())
            edit->setText(file);
    });
    form.addRow(QString::fromUtf8(label), row);
    auto* caption = qobject_cast<QLabel*>(form.labelForField(row));
    if (caption != nullptr)
        caption->setBuddy(edit);
    QLabel* problem = AddProblem(form);
    auto* checker = new CNamedFileCheck(check, edit);
    fields[QString::fromUtf8(key)] = {edit, problem, 0, checker};
    connect(checker, &CNamedFileCheck::Checked, problem, [problem](const QString&, const QString& found) {
        Show(problem, found);
    });
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { CheckFile(edit); });
}

// The file is looked at on a thread of its own, never here: it may not answer.
void CSettingsDlg::CheckFile(QLineEdit* edit)
{
    const Field& field = fields[edit->objectName()];
    const QString path = edit->text().trimmed();
    if (path.isEmpty()) {
        Show(field.problem, QString());
        field.files->Ask(path);  // a check under way is no longer shown
        return;
    }
    field.files->Ask(path);
    QTimer::singleShot(SlowCheckMs, field.files, [checker = field.files, problem = field.problem, edit, path] {
        if (checker->Busy() && edit->text().trimmed() == path)
            Show(problem, QString::fromUtf8(StillChecking));
    });
}

void CSettingsDlg::AddNumber(QFormLayout& form, const char* key, const char* label, int least, int most,
                             int fallback)
{
    auto* box = new QSpinBox(form.parentWidget());
    box->setObjectName(QString::fromUtf8(key));
    box->setRange(least, most);
    form.addRow(QString::fromUtf8(label), box);
    fields[QString::fromUtf8(key)] = {box, AddProblem(form), fallback, nullptr};
}

void CSettingsDlg::AddSwitch(QFormLayout& form, const char* key, const char* label, int fallback)
{
    auto* box = new QCheckBox(QString::fromUtf8(label), form.parentWidget());
    box->setObjectName(QString::fromUtf8(key));
    form.addRow(box);
    fields[QString::fromUtf8(key)] = {box, AddProblem(form), fallback, nullptr};
}

void CSettingsDlg::Load()
{
    const QSettings store = Store();
    for (auto& [key, field] : fields) {
        const QVariant stored = store.value(key);
        bool ok = false;
        const int number = stored.toInt(&ok);
        field.problem->hide();
        if (auto* edit = qobject_cast<QLineEdit*>(field.editor)) {
            const QString text = stored.toString().trimmed();
            if (field.files != nullptr && edit->text() == text)
                CheckFile(edit);  // a file named is looked at anew, as a changed text is
            edit->setText(text);
        } else if (auto* box = qobject_cast<QSpinBox*>(field.editor)) {
            box->setValue(ok && number >= box->minimum() && number <= box->maximum() ? number : field.fallback);
        } else if (field.editor == autostart) {
            autostart->setChecked(AutostartOn());
        } else if (auto* check = qobject_cast<QCheckBox*>(field.editor)) {
            check->setChecked(ok && (number == 0 || number == 1) ? number == 1 : field.fallback == 1);
        }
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

bool CSettingsDlg::Checking() const
{
    for (const auto& [key, field] : fields)
        if (field.files != nullptr && field.files->Busy())
            return true;
    return false;
}

bool CSettingsDlg::Save()
{
    // A file's problem is shown, not refused: the file may be made, or its mount come back, later.
    bool refused = false;
    for (auto& [key, field] : fields) {
        const auto* edit = qobject_cast<QLineEdit*>(field.editor);
        if (edit == nullptr || field.files != nullptr)
            continue;
        const QString problem = Check(key, edit->text().trimmed());
        Show(field.problem, problem);
        refused = refused || !problem.isEmpty();
    }
    if (refused)
        return false;
    QSettings store = Store();
    std::set<QString> changed;  // the groups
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
        if (before.toString() != value.toString())
            changed.insert(key.section(u'/', 0, 0));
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
    if (changed.count(QStringLiteral("Journal")))
        Q_EMIT JournalChanged();
    if (changed.count(QStringLiteral("Mqtt")))
        Q_EMIT BrokerChanged();
    return true;
}

void CSettingsDlg::accept()
{
    if (Save())
        QDialog::accept();
}
