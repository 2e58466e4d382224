#include "station/StationPublisher.h"

#include <QFile>
#include <QSettings>
#include <utility>

#include "alarm/AlarmLevel.h"
#include "journal/JournalReader.h"
#include "journal/PlainFile.h"
#include "publisher/PublishJson.h"
#include "tree/P2bTree.h"
#include "station/StationJournal.h"
#include "station/StoredSettings.h"

namespace {
constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;
constexpr int PanelStateMs = 250;
constexpr int BacklogMs = 250;
constexpr const char* Connecting = "MQTT: подключение к %1";
constexpr const char* Connected = "MQTT: связь с %1 есть";
constexpr const char* Reconnecting = "MQTT: нет связи с %1 (%2), новая попытка";
constexpr const char* Refused = "MQTT: не запущено (%1)";
constexpr const char* Backlog = "; не отправлено записей: %1";
constexpr const char* RefusedRecords = "; брокер отклоняет записи: %1";
constexpr const char* Version311 = " (MQTT 3.1.1: брокер не принимает MQTT 5)";
constexpr const char* UnknownReason = "код причины 0x%1";

// The broker's reasons for refusing a record, in its own words.
struct ReasonText {
    int code;
    const char* text;
};
constexpr ReasonText RefusalTexts[] = {
    {0x80, "неуказанная ошибка"},
    {0x83, "ошибка на стороне брокера"},
    {0x87, "не авторизован"},
    {0x90, "тема не разрешена"},
    {0x91, "идентификатор пакета занят"},
    {0x97, "превышена квота"},
    {0x99, "неверный формат данных"},
};
constexpr const char* PasswordMissing = "файл пароля %1 не прочитан";
constexpr const char* PasswordNotRegular = "PasswordFile: %1 не обычный файл";
constexpr const char* PasswordUnsafe = "файл пароля %1 доступен не только владельцу";
constexpr const char* PasswordEmpty = "файл пароля %1 пуст";
constexpr const char* NotRegular = "%1: %2 не обычный файл";
constexpr const char* FileMissing = "%1: файла %2 нет";
constexpr const char* FileUnreadable = "%1: файл %2 не прочитан";
constexpr const char* BadCharacter = "%1: недопустимый символ %2";
constexpr const char* BadFirst = "%1: не может начинаться с «$»";
constexpr const char* TooLong = "%1: длиннее %2 байт";
constexpr const char* NotUtf8 = "%1: не текст UTF-8";

// The TLS files are read by the library, which would wait on a pipe: each
// is looked at first. Why the first unfit one is refused; empty when all are fit.
QString NamedFilesProblem(const MqttConfig& c)
{
    const std::pair<const char*, const std::string*> files[] = {
        {"CaFile", &c.caFile}, {"CertFile", &c.certFile}, {"KeyFile", &c.keyFile}};
    for (const auto& [setting, path] : files) {
        const QString problem = path->empty() ? QString() : NamedFileProblem(setting, *path);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

std::string Read(QSettings& store, const char* name)
{
    return store.value(QStringLiteral("Mqtt/") + QString::fromUtf8(name)).toString().trimmed().toStdString();
}
}  // namespace

QString NamedFileProblem(const char* setting, const std::string& path)
{
    const PlainFile kind = InspectPlainFile(path);
    const char* why = kind == PlainFile::NotRegular   ? NotRegular
                      : kind == PlainFile::Missing    ? FileMissing
                      : kind == PlainFile::Unreadable ? FileUnreadable
                                                      : nullptr;
    return why != nullptr ? QString::fromUtf8(why).arg(QString::fromLatin1(setting), QFile::decodeName(path.c_str()))
                          : QString();
}

QString PasswordFileProblem(const std::string& path, std::string& password)
{
    const PasswordFile read = ReadPasswordFile(path, password);
    const char* why = read == PasswordFile::Missing      ? PasswordMissing
                      : read == PasswordFile::NotRegular ? PasswordNotRegular
                      : read == PasswordFile::Unsafe     ? PasswordUnsafe
                      : read == PasswordFile::Empty      ? PasswordEmpty
                                                         : nullptr;
    return why != nullptr ? QString::fromUtf8(why).arg(QFile::decodeName(path.c_str())) : QString();
}

QString RefusalText(int reasonCode)
{
    for (const ReasonText& r : RefusalTexts)
        if (r.code == reasonCode)
            return QString::fromUtf8(r.text);
    return QString::fromUtf8(UnknownReason).arg(reasonCode, 2, 16, QLatin1Char('0'));
}

QString TopicPartProblem(TopicPart part, const std::string& value)
{
    const QString name = QString::fromLatin1(part == TopicPart::StationId ? "StationId" : "Prefix");
    const TopicPartFault fault = CheckTopicPart(part, value);
    switch (fault.kind) {
    case TopicPartFault::Kind::None:
        return {};
    case TopicPartFault::Kind::Character: {
        // A control character is shown by its code, the others as they are.
        const uint point = static_cast<uint>(fault.character);
        const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
        const QString shown = control ? QStringLiteral("U+%1").arg(point, 4, 16, QLatin1Char('0')).toUpper()
                                      : QStringLiteral("«%1»").arg(QString::fromUcs4(&fault.character, 1));
        return QString::fromUtf8(BadCharacter).arg(name, shown);
    }
    case TopicPartFault::Kind::Dollar:
        return QString::fromUtf8(BadFirst).arg(name);
    case TopicPartFault::Kind::TooLong:
        return QString::fromUtf8(TooLong).arg(name).arg(part == TopicPart::StationId ? StationIdMaxBytes : PrefixMaxBytes);
    case TopicPartFault::Kind::NotUtf8:
        return QString::fromUtf8(NotUtf8).arg(name);
    }
    return {};
}

StationMqttSettings ReadMqttSettings()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    StationMqttSettings s;
    MqttConfig& c = s.config;
    c.host = Read(store, "Host");
    c.caFile = Read(store, "CaFile");
    c.certFile = Read(store, "CertFile");
    c.keyFile = Read(store, "KeyFile");
    c.user = Read(store, "User");
    s.passwordFile = Read(store, "PasswordFile");
    c.stationId = Read(store, "StationId");
    c.prefix = Read(store, "Prefix");
    bool ok = false;
    const int port = store.value(QStringLiteral("Mqtt/Port")).toInt(&ok);
    c.port = ok && port > 0 && port < 65536 ? port : c.caFile.empty() ? PlainPort : TlsPort;
    if (c.stationId.empty())
        c.stationId = HostName();
    if (c.prefix.empty())
        c.prefix = "p2b/" + c.stationId;
    s.refused = TopicPartProblem(TopicPart::StationId, c.stationId);
    if (s.refused.isEmpty())
        s.refused = TopicPartProblem(TopicPart::Prefix, c.prefix);
    return s;
}

std::string PanelJson(CP2bTree& tree, uint32_t serial, AlarmLevel level)
{
    PanelState panel{serial, tree.GetMode(serial), tree.GetLines(serial), {}, {}, LevelName(level), false};
    for (uint32_t z = 0; z < ZoneCount; ++z) {
        const int32_t state = tree.GetZoneState(serial, z);
        if (state != ZoneAbsent)
            panel.zones.push_back({z, state});
    }
    // Only the positions the panel's kind has: the tree calls the others not yet known.
    const uint32_t firstDevice = FirstDevice(serial);
    for (uint32_t i = firstDevice; i < firstDevice + DeviceCount(serial); ++i) {
        const int32_t status = tree.GetDeviceStatus(serial, i);
        if (status != DeviceStatusAbsent)
            panel.devices.push_back({i, tree.GetDeviceType(serial, i), status});
    }
    // Out of working mode or of reach, the panel's states are not known: link down.
    panel.linked = ModeLevel(panel.mode) == AlarmLevel::Normal;
    return PanelJson(panel);
}

CStationPublisher::CStationPublisher()
{
    // The changes of a while go out as one state per panel: a burst of records
    // sends each record at once, and each panel's whole state once in that while.
    panelTimer.setSingleShot(true);
    panelTimer.setInterval(PanelStateMs);
    connect(&panelTimer, &QTimer::timeout, this, &CStationPublisher::PublishPanels);
    // In a burst the backlog goes from 0 to 1 and back with every record: a
    // change of the count alone is shown at most four times a second, a
    // change of the state at once.
    statusTimer.setSingleShot(true);
    statusTimer.setInterval(BacklogMs);
    connect(&statusTimer, &QTimer::timeout, this, [this] {
        if (!(latest == shown))
            ShowLatest();
    });
}

CStationPublisher::~CStationPublisher()
{
    Stop();
}

void CStationPublisher::Start(const std::string& journalPath, uint32_t port, CP2bTree* panels)
{
    tree = panels;
    journalFile = journalPath;
    journal.clear();  // its identity, read once publishing
    portNow = port;
    sinceMs = StationClock::Now().utcMs;
    Begin(ReadMqttSettings());
}

void CStationPublisher::Restart()
{
    if (tree != nullptr)  // else the start is still to come, and reads them then
        Begin(ReadMqttSettings());
}

// What the window shows and sends is settled here; the files named, the
// library and the connection are the starter's.
void CStationPublisher::Begin(StationMqttSettings s)
{
    const bool was = enabled;
    enabled = s.config.Enabled() && s.refused.isEmpty();
    ++starts;
    broker = s.config.host + ":" + std::to_string(s.config.port);
    stationId = s.config.stationId;
    if (latest.undelivered)
        Q_EMIT UndeliveredChanged(false);
    latest = shown = {};  // the publisher before has nothing more to say
    const QString before = text;
    text = s.config.Enabled() && !s.refused.isEmpty() ? QString::fromUtf8(Refused).arg(s.refused) : QString();
    if (text != before)
        Q_EMIT StatusChanged(text);
    if (!enabled) {
        Ask(std::nullopt);
        return;
    }
    if (journal.empty()) {
        CJournalReader reader;
        uint64_t identity = 0;
        journal = reader.Open(journalFile) && reader.Identity(identity) ? IdentityText(identity) : std::string();
    }
    SetPort(portNow);
    Ask(StartJob{std::move(s), starts});
    if (was)
        return;
    // What changed while nothing was published goes now.
    for (const uint32_t serial : gone)
        PublishGone(serial);
    if (!changed.empty())
        panelTimer.start();
}

void CStationPublisher::Ask(std::optional<StartJob> job)
{
    if (!job && !starter.joinable())
        return;  // nothing was started to be stopped
    {
        std::lock_guard<std::mutex> g(startLock);
        due = std::move(job);
        dueNow = true;
    }
    if (!starter.joinable())
        starter = std::thread(&CStationPublisher::RunStarter, this);
    startDue.notify_all();
}

// The latest start asked for, each after the publisher before it has stopped.
void CStationPublisher::RunStarter()
{
    for (;;) {
        std::optional<StartJob> job;
        {
            std::unique_lock<std::mutex> g(startLock);
            startDue.wait(g, [this] { return dueNow || ending; });
            if (ending)
                return;
            job = std::move(due);
            due.reset();
            dueNow = false;
        }
        publisher.Stop();
        if (job)
            StartPublisher(*job);
    }
}

void CStationPublisher::StartPublisher(StartJob& job)
{
    MqttConfig& c = job.settings.config;
    QString problem = NamedFilesProblem(c);
    if (problem.isEmpty() && !job.settings.passwordFile.empty())
        problem = PasswordFileProblem(job.settings.passwordFile, c.password);
    const uint64_t start = job.start;
    if (!problem.isEmpty()) {
        QMetaObject::invokeMethod(this, [this, start, problem] {
            if (start != starts)
                return;  // settings newer than these were taken since
            text = QString::fromUtf8(Refused).arg(problem);
            Q_EMIT StatusChanged(text);
        }, Qt::QueuedConnection);
        return;
    }
    // What a publisher started for older settings says is not shown.
    auto show = [this, start](const PublisherStatus& status) {
        QMetaObject::invokeMethod(this, [this, start, status] {
            if (start == starts)
                ShowStatus(status);
        }, Qt::QueuedConnection);
    };
    const bool started = publisher.Start(c, journalFile, show);
    c.password.assign(c.password.size(), '\0');
    if (!started)
        show(publisher.Status());
}

void CStationPublisher::Stop()
{
    {
        std::lock_guard<std::mutex> g(startLock);
        ending = true;
    }
    startDue.notify_all();
    if (starter.joinable())
        starter.join();
    {
        std::lock_guard<std::mutex> g(startLock);
        ending = false;
        due.reset();
        dueNow = false;
    }
    publisher.Stop();
}

void CStationPublisher::SetPort(uint32_t port)
{
    portNow = port;
    if (enabled)
        publisher.SetRetained("status", OnlineJson(stationId, P2B_VERSION, port, sinceMs, journal));
}

// Kept while nothing is published too, for a broker set later.
void CStationPublisher::PanelChanged(uint32_t serial)
{
    gone.erase(serial);
    changed.insert(serial);
    if (enabled && !panelTimer.isActive())
        panelTimer.start();
}

void CStationPublisher::PanelRemoved(uint32_t serial)
{
    changed.erase(serial);
    gone.insert(serial);
    if (enabled)
        PublishGone(serial);
}

void CStationPublisher::PanelLevelChanged(uint32_t serial, AlarmLevel level)
{
    if (level == AlarmLevel::Normal)
        levels.erase(serial);
    else
        levels[serial] = level;
    if (!gone.count(serial))
        PanelChanged(serial);
    else if (enabled)
        PublishGone(serial);
}

// An empty retained message removes it.
void CStationPublisher::PublishGone(uint32_t serial)
{
    const AlarmLevel level = LevelOf(serial);
    publisher.SetRetained("panel/" + std::to_string(serial),
                          level == AlarmLevel::Normal ? std::string() : PanelJson(*tree, serial, level));
}

void CStationPublisher::PublishPanels()
{
    for (const uint32_t serial : changed)
        if (InTree(serial))  // else its removal is on its way to the window
            publisher.SetRetained("panel/" + std::to_string(serial), PanelJson(*tree, serial, LevelOf(serial)));
    changed.clear();
}

bool CStationPublisher::InTree(uint32_t serial) const
{
    uint32_t slaves[SlaveCount];
    return tree->GetSlaves(serial, slaves);  // false when there is no node
}

AlarmLevel CStationPublisher::LevelOf(uint32_t serial) const
{
    const auto found = levels.find(serial);
    return found != levels.end() ? found->second : AlarmLevel::Normal;
}

void CStationPublisher::ShowStatus(const PublisherStatus& s)
{
    if (s.undelivered != latest.undelivered)
        Q_EMIT UndeliveredChanged(s.undelivered);
    latest = s;
    if (s.state == shown.state && s.reason == shown.reason && s.refusal == shown.refusal &&
        s.mqtt311 == shown.mqtt311 && statusTimer.isActive())
        return;
    ShowLatest();
}

void CStationPublisher::ShowLatest()
{
    shown = latest;
    statusTimer.start();
    const PublisherStatus& s = shown;
    const QString where = QString::fromStdString(broker);
    QString now;
    switch (s.state) {
    case PublisherStatus::State::Off:
        now = s.reason.empty() ? QString() : QString::fromUtf8(Refused).arg(QString::fromStdString(s.reason));
        break;
    case PublisherStatus::State::Connecting:
        now = QString::fromUtf8(Connecting).arg(where);
        break;
    case PublisherStatus::State::Connected:
        now = QString::fromUtf8(Connected).arg(where);
        if (s.mqtt311)
            now += QString::fromUtf8(Version311);
        break;
    case PublisherStatus::State::Reconnecting:
        now = QString::fromUtf8(Reconnecting).arg(where, QString::fromStdString(s.reason));
        break;
    }
    // Also while it connects again: a broker may drop the connection after each refusal.
    if (s.refusal != 0 && s.state != PublisherStatus::State::Off)
        now += QString::fromUtf8(RefusedRecords).arg(RefusalText(s.refusal));
    if (s.backlog > 0 && !now.isEmpty())
        now += QString::fromUtf8(Backlog).arg(s.backlog);
    if (now == text)
        return;
    text = now;
    Q_EMIT StatusChanged(text);
}
