#include "sim/SiteSimulator.h"

#include "sim/Clock.h"

namespace {

// The identity answer's kind code by the root's kind.
constexpr uint8_t KindCodeOne = 3;
constexpr uint8_t KindCodeTwo = 5;
constexpr uint8_t SettleAnswer = 1;  // the station then marks what went unreported as absent

uint64_t MsOf(double seconds) { return static_cast<uint64_t>(seconds * 1000.0 + 0.5); }

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

SiteRecord FromBytes(const std::vector<uint8_t>& e) {
    return {static_cast<uint32_t>(e[0] | e[1] << 8 | e[2] << 16), e[3], static_cast<uint16_t>(e[4] | e[5] << 8),
            e[6]};
}

}  // namespace

SiteSimulator::SiteSimulator(Site site, const std::string& portFolder, uint32_t comNumber,
                             const LineFaults& faults, bool trace, Say say)
    : root(site.panels.front().serial),
      say(std::move(say)),
      trace(trace),
      logic(std::move(site)),
      panel(portFolder, comNumber) {
    panel.SetSerial(root);
    panel.SetKindCode(KindOf(root) == 2 ? KindCodeTwo : KindCodeOne);
    panel.SetSettleFlag(SettleAnswer);
    // Set first, so that where plans meet a request the spoilt answer wins over the late one.
    if (faults.corruptEvery) panel.FaultEvery(VirtualPanel::Fault::BadCheck, faults.corruptEvery);
    if (faults.dropEvery) panel.FaultEvery(VirtualPanel::Fault::Silent, faults.dropEvery);
    if (faults.delayMs || faults.jitterMs) {
        panel.SetDelayMs(faults.delayMs);
        panel.SetJitterMs(faults.jitterMs);
        panel.FaultEvery(VirtualPanel::Fault::Late, 1);
    }
    panel.SetBaud(faults.baud);
    panel.SetRequestHook([this](const std::vector<uint8_t>& frame) { OnRequest(frame); });
}

std::string SiteSimulator::Check(const Action& action) const {
    std::lock_guard<std::mutex> guard(lock);
    return logic.Check(action);
}

size_t SiteSimulator::Perform(const Action& action, uint64_t nowMs) {
    if (action.verb == Verb::Cut) {
        cut = true;
        panel.SetSilent(true);
        cutEndsMs = nowMs + MsOf(action.seconds);
        say("line cut for " + Seconds(action.seconds));
        return 0;
    }
    if (action.verb == Verb::Unplug) {
        panel.Unplug();  // joins the panel's thread, so the lock must not be held here
        replugMs = nowMs + MsOf(action.seconds);
        say("port closed for " + Seconds(action.seconds));
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    SiteRecords records = logic.Apply(action);
    Queue(records);
    return records.size();
}

void SiteSimulator::Tick(uint64_t nowMs) {
    if (cutEndsMs && nowMs >= cutEndsMs) {
        cutEndsMs = 0;
        cut = false;
        panel.SetSilent(false);
        say("line restored");
    }
    if (replugMs && nowMs >= replugMs) {
        replugMs = 0;
        say(panel.Replug() ? "port open again: " + panel.SlavePath() : "the port could not be opened again");
    }
}

bool SiteSimulator::FirstContact(uint64_t& ms) const {
    ms = firstContactMs;
    return ms != 0;
}

SiteRecords SiteSimulator::TakeAcknowledged() {
    SiteRecords records;
    for (const std::vector<uint8_t>& event : panel.AcknowledgedEvents(acknowledgedSeen))
        records.push_back(FromBytes(event));
    acknowledgedSeen += records.size();
    return records;
}

// A command or write equal to the frame just before it is the station's next
// attempt after a spoilt echo: a panel acts on it once. A new command of the
// station always has a status request before it.
void SiteSimulator::OnRequest(const std::vector<uint8_t>& frame) {
    if (trace) say(ClockStamp() + "  " + VirtualPanel::Describe(frame));
    if (cut) return;  // the line is broken: the panels hear nothing
    bool repeated = frame == lastFrame;
    lastFrame = frame;
    StationRequest request = DecodeRequest(frame, panel.Address());
    bool acts = request.kind == StationRequest::Kind::CommandBits || request.kind == StationRequest::Kind::Write;
    if (!(acts && repeated)) Act(request);
}

void SiteSimulator::Act(const StationRequest& request) {
    using Kind = StationRequest::Kind;
    std::string note;
    std::lock_guard<std::mutex> guard(lock);
    switch (request.kind) {
    case Kind::AssignAddress:
        identifying = request.serial == root;
        return;
    case Kind::QueryStatus:
        if (!identifying) return;
        // The first status after an identification: the station is in contact.
        identifying = false;
        Queue(logic.Contact());
        if (!firstContactMs) firstContactMs = NowMs();
        say("station in contact: the site reports");
        return;
    case Kind::CommandBits:
        Queue(logic.CommandBits(request.value, note));
        break;
    case Kind::Write:
        Queue(logic.Write(request.code, request.serial, request.value, note));
        break;
    default:
        return;
    }
    say(note);
}

void SiteSimulator::Queue(const SiteRecords& records) {
    for (const SiteRecord& r : records) panel.QueueEvent(r.serial, r.type, r.index, r.value);
}
