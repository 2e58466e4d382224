#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "alarm/AlarmLevel.h"
#include "publisher/Publisher.h"

class CP2bTree;

// The publisher's settings, group "Mqtt": Host (none: nothing is published),
// Port (1883, or 8883 with TLS), CaFile, CertFile, KeyFile, User,
// PasswordFile (its first line; refused unless only its owner may read it),
// StationId (the host's name) and Prefix (p2b/<station id>). A station id or
// prefix unfit for a topic stops publishing.
struct StationMqttSettings {
    MqttConfig config;
    std::string passwordFile;
    QString refused;  // why nothing is published, naming the setting; empty when all is well
};
StationMqttSettings ReadMqttSettings();
// What is wrong with the value of StationId or Prefix, naming the setting and
// the character; empty when it is fit for a topic.
QString TopicPartProblem(TopicPart part, const std::string& value);
// What is wrong with a TLS file the setting names for the library to read (none
// there, not a plain file, not readable); empty when it is fit. Looked at
// without waiting on a pipe or a device, yet a dead network mount may hold the caller.
QString NamedFileProblem(const char* setting, const std::string& path);
// The password file's first line into password; what is wrong with the file
// when it is refused (none there, not a plain file, others may read it, empty).
QString PasswordFileProblem(const std::string& path, std::string& password);
// Why the broker refused a record (an MQTT 5 reason code of 0x80 or above), in the broker's words.
QString RefusalText(int reasonCode);

// The station's publisher: every journal record, each panel's state and the
// station's own status to the broker of the settings, and what the operator
// is told of it as a line of text. The files the settings name are looked
// at, and the publisher stopped and started, on a starter thread of its own:
// a file that does not answer holds up neither the window nor the poll.
class CStationPublisher : public QObject {
    Q_OBJECT
public:
    CStationPublisher();
    ~CStationPublisher() override;

    // Window's thread: starts with the settings when a host is set.
    void Start(const std::string& journalPath, uint32_t port, CP2bTree* tree);
    // Window's thread: the settings anew, once started. The publisher stops
    // and starts with them; the journal's records not yet delivered, and
    // every record the poll writes meanwhile, go to the broker they name.
    void Restart();
    // Window's thread: says offline and ends every thread; Start begins again.
    void Stop();
    bool Enabled() const { return enabled; }
    // A new port: the station's status says so.
    void SetPort(uint32_t port);
    // Poll thread, never waits: a record was written to the journal.
    void NotifyRecords() { publisher.NotifyRecords(); }
    // Window's thread: a panel's state changed, or the panel went. A panel
    // gone with calls standing keeps its retained state, link down, until
    // its calls end or it is back.
    void PanelChanged(uint32_t serial);
    void PanelRemoved(uint32_t serial);
    // Window's thread: the worst level of the panel's calls, as now or last known.
    void PanelLevelChanged(uint32_t serial, AlarmLevel level);
    // Empty while nothing is published.
    QString StatusText() const { return text; }
    // A record the broker refuses has gone undelivered too long.
    bool Undelivered() const { return latest.undelivered; }

Q_SIGNALS:
    void StatusChanged(const QString& text);
    void UndeliveredChanged(bool undelivered);

private:
    struct StartJob {
        StationMqttSettings settings;
        uint64_t start;  // the Begin it comes from
    };
    void Begin(StationMqttSettings settings);
    // The starter stops the publisher, then starts it for a job; none: it stays stopped.
    void Ask(std::optional<StartJob> job);
    void RunStarter();
    void StartPublisher(StartJob& job);
    void ShowStatus(const PublisherStatus& status);
    void ShowLatest();
    void PublishPanels();
    void PublishGone(uint32_t serial);
    bool InTree(uint32_t serial) const;
    AlarmLevel LevelOf(uint32_t serial) const;

    CPublisher publisher;  // started and stopped by the starter; fed from any thread
    CP2bTree* tree = nullptr;
    std::string journalFile;
    uint32_t portNow = 0;
    bool enabled = false;
    uint64_t starts = 0;  // Begins so far
    std::string broker;  // host:port, as the operator is told
    std::string stationId;
    std::string journal;  // the identity of the journal the records come from
    int64_t sinceMs = 0;
    QString text;
    std::set<uint32_t> changed;
    std::set<uint32_t> gone;                // removed from the tree, not back since
    std::map<uint32_t, AlarmLevel> levels;  // not normal ones only
    QTimer panelTimer;
    PublisherStatus latest, shown;  // the publisher's latest status, and the one the line shows
    QTimer statusTimer;

    std::thread starter;
    std::mutex startLock;
    std::condition_variable startDue;
    std::optional<StartJob> due;
    bool dueNow = false;
    bool ending = false;
};

// A panel's state: {"serial","mode","lines","zones":[{"zone","state"}],"devices":[{"index","type","status"}],
// "level","link"}, absent zones and devices left out, and only the device
// positions of the panel's kind; level as given, link "down" while the panel is
// out of reach, in configuration or failed (its states not known). A panel no
// longer in the tree has no link and every state not yet known, as its kept tab shows.
std::string PanelJson(CP2bTree& tree, uint32_t serial, AlarmLevel level);
