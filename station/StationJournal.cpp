/*
 * Puts event records and operator acts into the journal, and holds records back in memory when it
 * does not take them. An opening runs on its own thread and is completed by TakeOpening, posted to
 * the object's thread, which begins the run that is due, raises opened and writes what was held
 * back. Write then drains the waiting queue before each new record, while a one-second timer
 * drains it when no records come. Both do so under waitingLock, which keeps the order. Changes of
 * state come back to the window through ShowNotice, which also starts and stops that timer.
 */
#include "station/StationJournal.h"

#include <QFile>
#include <QSettings>
#include <chrono>
#include <utility>

#include "comm/PortFolder.h"
#include "journal/JournalPlace.h"
#include "station/StationUser.h"
#include "station/StoredSettings.h"

namespace {
constexpr int64_t DayMs = 86400000;
constexpr int DefaultKeepDays = 1826;
constexpr size_t WaitingStepPoll = 200;     // written before a new record: a few ms the poll thread may spend
constexpr size_t WaitingStepWindow = 1000;  // written in one try of the window's thread
constexpr int WaitingAgainMs = 1000;
constexpr auto OpeningWait = std::chrono::milliseconds(200);  // as long as for a journal another writer holds
constexpr const char* JournalNone = "Журнал событий не ведётся: файл %1 открыть не удалось";
constexpr const char* JournalDamaged = "Журнал событий был повреждён и отложен в %1; начат новый журнал";
constexpr const char* JournalForeign = "На месте журнала событий был чужой файл, он переименован в %1; начат новый журнал";
constexpr const char* JournalLost = "Не записано в журнал событий: %1 (%2)";
constexpr const char* JournalWaiting = "Ждут записи в журнал событий: %1 (%2)";
constexpr const char* DiskFull = "нет места на диске";
constexpr const char* Damaged = "журнал повреждён и будет отложен при следующем запуске";
constexpr const char* WriteError = "ошибка записи SQLite %1";

constexpr const char* KindWords[] = {"ack", "silence", "shelve"};  // by OperatorAction::Kind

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
    // Whole milliseconds, the rest cut off: 5 s and 1999999 ns give 5001. The local time below
    // comes from the same reading, so the two can't fall in different seconds.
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
        // An absent, unreadable or negative value gives the default, but 0 is kept: KeepDays=-5
        // becomes 1826, KeepDays=0 stays 0.
        return ok && value >= 0 ? value : fallback;
    };
    JournalSettings s;
    // DayMs makes the product 64-bit: 1826 days are 157766400000 ms, far beyond an int.
    s.retention.keepMs = read("KeepDays", DefaultKeepDays) * DayMs;
    s.retention.maxBytes = static_cast<int64_t>(read("MaxMegabytes", 0)) * 1024 * 1024;
    s.durable = read("Durable", 0) != 0;
    return s;
}

CStationJournal::CStationJournal()
{
    waitingTimer.setInterval(WaitingAgainMs);
    connect(&waitingTimer, &QTimer::timeout, this, &CStationJournal::WriteWaiting);
}

CStationJournal::~CStationJournal()
{
    // The opener's thread uses this object and its journal, so it must end before either goes. If
    // its result was never taken, opened is still false and EndRun does nothing.
    if (opener.joinable())
        opener.join();
    upkeep.Stop();
    EndRun();
}

void CStationJournal::Open(const std::string& place)
{
    if (opener.joinable())
        opener.join();
    upkeep.Stop();
    opened = false;
    openPath = place.empty() ? DefaultJournalPath() : place;
    settings = ReadJournalSettings();
    // The setting goes in by copy, since TakeSettings may change settings on the other thread
    // meanwhile. openPath and openResult are left alone until the thread is joined.
    opener = std::thread([this, durable = settings.durable] {
        StationUser();  // looked up at the start, not at the operator's first act
        openResult = journal.Open(openPath, StationClock::Now().utcMs, durable);
        QMetaObject::invokeMethod(this, &CStationJournal::TakeOpening, Qt::QueuedConnection);
    });
}

// Once only for each opening: a Close in between has taken it already.
void CStationJournal::TakeOpening()
{
    // Close joins the opener, so a call still queued from it finds nothing joinable and leaves the
    // closed journal alone.
    if (opened || !opener.joinable())
        return;
    opener.join();
    switch (openResult.opening) {
    case CJournal::Opening::Failed:
        opening = QString::fromUtf8(JournalNone).arg(FileName(openPath));
        break;
    case CJournal::Opening::SetAside:
        opening = QString::fromUtf8(openResult.foreign ? JournalForeign : JournalDamaged)
                      .arg(FileName(openResult.asidePath));
        break;
    default:
        opening.clear();
    }
    journal.SetDurable(settings.durable);  // as the settings became while it opened
    // The run begins before opened is raised: from then on the poll thread may write, and its
    // record would otherwise come ahead of the run.
    if (runDue)
        journal.BeginRun({port, ComPortTarget(port), P2B_VERSION}, StationClock::Now().utcMs);
    runDue = false;
    {
        // Changing the flag under the lock keeps it from falling between the waiting thread's
        // check and its sleep, where the wake-up would be missed and the full wait spent.
        std::lock_guard<std::mutex> g(openLock);
        opened = true;
    }
    openedNow.notify_all();
    for (const JournalAcknowledgement& ack : acksDue)
        journal.Acknowledge(ack);
    acksDue.clear();
    WriteWaiting();
    if (openResult.opening != CJournal::Opening::Failed)
        upkeep.Start(journal, settings.retention);
    Q_EMIT Opened();
}

void CStationJournal::BeginRun(uint32_t onPort)
{
    port = onPort;
    if (!opened) {
        // Only the latest port is remembered: two calls during one opening give a single run, on
        // the second port.
        runDue = true;
        return;
    }
    WriteWaiting();  // what came before belongs to the run before
    journal.BeginRun({port, ComPortTarget(port), P2B_VERSION}, StationClock::Now().utcMs);
}

void CStationJournal::EndRun()
{
    if (opened)
        journal.EndRun(StationClock::Now().utcMs);
}

void CStationJournal::Close()
{
    // Joined first, so that no opening works on the journal while it closes. The waiting records
    // are not cleared here and go to the journal opened next.
    if (opener.joinable())
        opener.join();
    upkeep.Stop();
    waitingTimer.stop();
    EndRun();
    journal.Close();
    opened = false;
    runDue = false;
    acksDue.clear();
}

// The waiting records first, so that the journal keeps the order they came
// in; this one waits behind them when they do not all go.
void CStationJournal::Write(const EventRecord& r, const std::string& text, const StationClock& clock)
{
    JournalRecord record{clock.utcMs, clock.offsetS, r.serial, r.type, r.index, r.value, text};
    if (!opened) {  // so that the first records of a start are in the journal before the panel is told
        std::unique_lock<std::mutex> g(openLock);
        openedNow.wait_for(g, OpeningWait, [this] { return opened.load(); });
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(waitingLock);
        const bool waited = !waiting.empty();
        // The order of the tests matters: the new record is tried only once the queue is empty.
        // With 500 waiting and a journal that works again, the first new record writes 200 and
        // joins the rest, 301; the second leaves 102; the third writes those and then itself
        // directly.
        if (opened && WriteWaitingLocked(WaitingStepPoll) && journal.Write(record)) {
            changed = waited;
        } else if (waiting.size() < MaxWaiting) {
            waiting.push_back(std::move(record));
            changed = !waited;
        } else {
            // Only the first loss is announced from here; the timer's retries refresh the count
            // while records wait.
            changed = dropped++ == 0;
        }
    }
    // The window learns of it without the poll thread waiting, once per change of state.
    if (changed && !noticePosted.exchange(true))
        QMetaObject::invokeMethod(this, &CStationJournal::ShowNotice, Qt::QueuedConnection);
}

void CStationJournal::TakeSettings(const JournalSettings& s)
{
    settings = s;
    if (!opened)
        return;  // the opening takes them
    journal.SetDurable(settings.durable);
    upkeep.SetRetention(settings.retention);
}

size_t CStationJournal::Waiting() const
{
    std::lock_guard<std::mutex> g(waitingLock);
    return waiting.size();
}

bool CStationJournal::WriteWaitingLocked(size_t step)
{
    // A record leaves the queue only after its write succeeded, so a failed one stays at the front
    // for the next try.
    for (size_t written = 0; !waiting.empty() && written < step; ++written) {
        if (!journal.Write(waiting.front()))
            return false;
        waiting.pop_front();
    }
    // Reaching the step is no failure in itself: exactly 200 records with a step of 200 give true,
    // 201 give false.
    return waiting.empty();
}

void CStationJournal::WriteWaiting()
{
    if (opened) {
        // The inner block frees the lock before ShowNotice, which takes it again through Waiting;
        // the mutex is not recursive.
        std::lock_guard<std::mutex> g(waitingLock);
        WriteWaitingLocked(WaitingStepWindow);
    }
    ShowNotice();
}

void CStationJournal::WriteAction(const OperatorAction& action, const StationClock& clock)
{
    const AlarmEntry& a = action.alarm;
    const bool silence = action.kind == OperatorAction::Kind::Silence;
    // A silence carries no element word. The time is the caller's clock, so an act held until the
    // journal opens keeps the moment it was made.
    JournalAcknowledgement row{clock.utcMs, clock.offsetS, a.key.serial, silence ? "" : ElementWord(a.key.element),
                               a.key.number, LevelCode(a.peak), a.text};
    row.kind = KindWords[static_cast<size_t>(action.kind)];
    row.user = StationUser();
    row.comment = action.comment;
    row.untilMs = action.untilMs;
    if (!opened) {
        acksDue.push_back(row);
        return;
    }
    if (!journal.Acknowledge(row))
        ShowNotice();
}

QString CStationJournal::Notice() const
{
    QString notice = opening;
    if (!opened)
        return notice;  // the journal is busy opening, and its state is not known yet
    size_t count;
    // Both counts are copied under one lock, so they belong to the same moment, and the text is
    // built without holding up the poll thread.
    uint64_t lost;
    {
        std::lock_guard<std::mutex> g(waitingLock);
        count = waiting.size();
        lost = dropped;
    }
    const CJournal::Losses losses = journal.Lost();
    // One reason serves both lines, a full disk going before damage, and the SQLite code is shown
    // only when neither holds.
    const QString why = losses.DiskFull() ? QString::fromUtf8(DiskFull)
                        : losses.Damaged() ? QString::fromUtf8(Damaged)
                                           : QString::fromUtf8(WriteError).arg(losses.code);
    // A count of zero gives no line: 3 waiting and none dropped add just the waiting line.
    for (const auto& [number, text] : {std::pair<uint64_t, const char*>{count, JournalWaiting}, {lost, JournalLost}}) {
        if (number == 0)
            continue;
        if (!notice.isEmpty())
            notice += QLatin1Char('\n');
        notice += QString::fromUtf8(text).arg(number).arg(why);
    }
    return notice;
}

// While records wait, they are tried again every while, and their count shown.
void CStationJournal::ShowNotice()
{
    // Cleared before the state is read, so that a change coming during this call posts another
    // notice instead of being missed.
    noticePosted = false;
    if (Waiting() > 0 && opened) {
        // Starting a running QTimer would begin its second anew, and frequent notices could keep
        // putting off the retry.
        if (!waitingTimer.isActive())
            waitingTimer.start();
    } else {
        waitingTimer.stop();
    }
    Q_EMIT NoticeChanged(Notice());
}
