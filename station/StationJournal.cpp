#include "station/StationJournal.h"

#include <QFile>
#include <QSettings>

#include "comm/PortFolder.h"
#include "journal/JournalPlace.h"
#include "station/StationUser.h"
#include "station/StoredSettings.h"

namespace {
constexpr int64_t DayMs = 86400000;
constexpr int DefaultKeepDays = 1826;
constexpr int PruneRows = 200;  // one step: a few milliseconds the poll thread may wait
constexpr int IndexRows = 500;  // rows of an older journal its text index gains in one step
constexpr int PruneBusyMs = 250;
constexpr int PruneIdleMs = 5000;  // new rows wait at most this long for the text index
constexpr const char* JournalNone = "Журнал событий не ведётся: файл %1 открыть не удалось";
constexpr const char* JournalDamaged = "Журнал событий был повреждён и отложен в %1; начат новый журнал";
constexpr const char* JournalForeign = "На месте журнала событий был чужой файл, он переименован в %1; начат новый журнал";
constexpr const char* JournalLost = "Не записано в журнал событий: %1 (%2)";
constexpr const char* DiskFull = "нет места на диске";
constexpr const char* Damaged = "журнал повреждён и будет отложен при следующем запуске";
constexpr const char* WriteError = "ошибка записи SQLite %1";

constexpr const char* KindWords[] = {"ack", "silence", "shelve"};  // by OperatorAction::Kind

const char* ElementWord(AlarmElement element)
{
    switch (element) {
    case AlarmElement::Zone:
        return "zone";
    case AlarmElement::Device:
        return "device";
    case AlarmElement::Lines:
        return "lines";
    case AlarmElement::Mode:
        return "mode";
    }
    return "";
}

QString FileName(const std::string& path)
{
    return QFile::decodeName(path.c_str());
}
}  // namespace

StationClock StationClock::Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    StationClock c;
    c.utcMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    localtime_r(&now.tv_sec, &c.local);
    c.offsetS = static_cast<int32_t>(c.local.tm_gmtoff);
    return c;
}

JournalSettings ReadJournalSettings()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsCompany, SettingsApplication);
    auto read = [&store](const char* name, int fallback) {
        bool ok = false;
        const int value = store.value(QStringLiteral("Journal/") + QString::fromUtf8(name)).toInt(&ok);
        return ok && value >= 0 ? value : fallback;
    };
    JournalSettings s;
    s.retention.keepMs = read("KeepDays", DefaultKeepDays) * DayMs;
    s.retention.maxBytes = static_cast<int64_t>(read("MaxMegabytes", 0)) * 1024 * 1024;
    s.durable = read("Durable", 0) != 0;
    return s;
}

CStationJournal::CStationJournal()
{
    pruneTimer.setSingleShot(true);
    connect(&pruneTimer, &QTimer::timeout, this, [this] { pruneTimer.start(PruneStep() > 0 ? PruneBusyMs : PruneIdleMs); });
}

CStationJournal::~CStationJournal()
{
    EndRun();
}

void CStationJournal::Open(const std::string& place)
{
    StationUser();  // looked up at the start, not at the operator's first act
    const std::string path = place.empty() ? DefaultJournalPath() : place;
    settings = ReadJournalSettings();
    const CJournal::OpenResult result = journal.Open(path, StationClock::Now().utcMs, settings.durable);
    switch (result.opening) {
    case CJournal::Opening::Failed:
        opening = QString::fromUtf8(JournalNone).arg(FileName(path));
        break;
    case CJournal::Opening::SetAside:
        opening = QString::fromUtf8(result.foreign ? JournalForeign : JournalDamaged).arg(FileName(result.asidePath));
        break;
    default:
        opening.clear();
    }
    ShowNotice();
    pruneTimer.start(0);
}

void CStationJournal::BeginRun(uint32_t port)
{
    journal.BeginRun({port, ComPortTarget(port), P2B_VERSION},
                     StationClock::Now().utcMs);
}

void CStationJournal::EndRun()
{
    journal.EndRun(StationClock::Now().utcMs);
}

void CStationJournal::Close()
{
    pruneTimer.stop();
    EndRun();
    journal.Close();
}

void CStationJournal::Write(const EventRecord& r, const std::string& text, const StationClock& clock)
{
    if (journal.Write({clock.utcMs, clock.offsetS, r.serial, r.type, r.index, r.value, text}))
        return;
    // The window learns of the loss without the poll thread waiting for it, once per burst of losses.
    if (!noticePosted.exchange(true))
        QMetaObject::invokeMethod(this, &CStationJournal::ShowNotice, Qt::QueuedConnection);
}

void CStationJournal::WriteAction(const OperatorAction& action, const StationClock& clock)
{
    const AlarmEntry& a = action.alarm;
    const bool silence = action.kind == OperatorAction::Kind::Silence;
    JournalAcknowledgement row{clock.utcMs, clock.offsetS, a.key.serial, silence ? "" : ElementWord(a.key.element),
                               a.key.number, LevelCode(a.peak), a.text};
    row.kind = KindWords[static_cast<size_t>(action.kind)];
    row.user = StationUser();
    row.comment = action.comment;
    row.untilMs = action.untilMs;
    if (!journal.Acknowledge(row))
        ShowNotice();
}

QString CStationJournal::Notice() const
{
    QString notice = opening;
    const CJournal::Losses lost = journal.Lost();
    if (lost.records > 0 && journal.IsOpen()) {
        const QString why = lost.DiskFull() ? QString::fromUtf8(DiskFull)
                            : lost.Damaged() ? QString::fromUtf8(Damaged)
                                             : QString::fromUtf8(WriteError).arg(lost.code);
        if (!notice.isEmpty())
            notice += QLatin1Char('\n');
        notice += QString::fromUtf8(JournalLost).arg(lost.records).arg(why);
    }
    return notice;
}

int CStationJournal::PruneStep()
{
    return journal.Prune(settings.retention, StationClock::Now().utcMs, PruneRows) + journal.IndexTexts(IndexRows);
}

void CStationJournal::ShowNotice()
{
    noticePosted = false;
    Q_EMIT NoticeChanged(Notice());
}
