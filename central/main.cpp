// p2b-central: every station behind one broker on one web page, with one lasting store.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <atomic>
#include <thread>

#include "central/CentralOptions.h"
#include "central/CentralSubscriber.h"
#include "central/Ingest.h"

namespace {
constexpr size_t BatchRecords = 1000;
constexpr auto BatchAge = std::chrono::milliseconds(20);
constexpr int MaintainTurns = 10;  // a second

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool OpenStore(const CentralOptions& o, CCentralStore& store)
{
    if (o.postgres.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(o.storePath).parent_path(), error);
    }
    if (store.Open(o.postgres.empty() ? o.storePath : o.postgres))
        return true;
    std::fprintf(stderr, "p2b-central: the store %s did not open: %s\n",
                 o.postgres.empty() ? o.storePath.c_str() : "(PostgreSQL)", store.Error().c_str());
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    CentralOptions o;
    std::string why;
    if (!ParseCentralOptions(argc, argv, o, why)) {
        std::fprintf(stderr, "p2b-central: %s\n%s", why.c_str(), CentralUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(CentralUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("p2b-central %s\n", P2B_VERSION);
        return 0;
    }
    if (!o.passwordFile.empty() && ReadPasswordFile(o.passwordFile, o.broker.password) != PasswordFile::Read) {
        std::fprintf(stderr, "p2b-central: the password file %s was refused: missing, empty or readable by others\n",
                     o.passwordFile.c_str());
        return 1;
    }
    // The signals of the end are taken by this thread alone, every other one is started with them blocked.
    sigset_t endingSignals;
    sigemptyset(&endingSignals);
    sigaddset(&endingSignals, SIGTERM);
    sigaddset(&endingSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endingSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The network's thread writes through one connection, the page's reads and acknowledges through another.
    const bool postgres = !o.postgres.empty();
    std::unique_ptr<CCentralStore> ingestStore = MakeStore(postgres), webStore = MakeStore(postgres);
    if (!OpenStore(o, *ingestStore) || !OpenStore(o, *webStore))
        return 1;
    CSites sites;
    CIngest ingest(*ingestStore, sites, o.root);
    if (!ingest.Load()) {
        std::fprintf(stderr, "p2b-central: the store was not read: %s\n", ingestStore->Error().c_str());
        return 1;
    }
    CWebServer web(sites, *webStore);
    if (!web.Start(o.web, why)) {
        std::fprintf(stderr, "p2b-central: %s\n", why.c_str());
        return 1;
    }
    std::printf("p2b-central: the page is at %s://%s:%d/\n", o.web.certFile.empty() ? "http" : "https",
                o.web.address.find(':') != std::string::npos ? ("[" + o.web.address + "]").c_str() : o.web.address.c_str(),
                web.Port());
    std::fflush(stdout);

    auto batchStart = std::chrono::steady_clock::now();
    CCentralSubscriber subscriber;
    CCentralSubscriber::Handlers handlers;
    handlers.message = [&](const std::string& topic, const std::string& payload) {
        if (ingest.Pending() == 0)
            batchStart = std::chrono::steady_clock::now();
        ingest.Take(topic, payload, NowMs());
        if (ingest.Pending() >= BatchRecords)
            ingest.Flush();
    };
    // Each change of the link is said once, for the service's log.
    bool linked = false;
    std::string said;
    handlers.link = [&](bool connected, const std::string& reason) {
        sites.Broker(connected, reason);
        if (connected == linked && (connected || reason == said))
            return;
        linked = connected;
        said = reason;
        if (connected)
            std::printf("p2b-central: subscribed at the broker %s:%d\n", o.broker.host.c_str(), o.broker.port);
        else
            std::printf("p2b-central: no link to the broker %s:%d (%s)\n", o.broker.host.c_str(), o.broker.port,
                        reason.c_str());
        std::fflush(stdout);
    };
    handlers.idle = [&] {
        if (ingest.Pending() > 0 && std::chrono::steady_clock::now() - batchStart >= BatchAge)
            ingest.Flush();
        return !ingest.Full();
    };
    if (!subscriber.Start(o.broker, o.root, o.shareGroup, handlers)) {
        std::fprintf(stderr, "p2b-central: the broker's settings were refused\n");
        return 1;
    }
    o.broker.password.assign(o.broker.password.size(), '\0');

    // The store's housekeeping on a thread of its own, through the page's connection.
    std::atomic<bool> ending{false};
    std::thread housekeeping([&] {
        while (!ending) {
            webStore->Maintain();
            for (int i = 0; i < MaintainTurns && !ending; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    int signal = 0;
    sigwait(&endingSignals, &signal);
    ending = true;
    housekeeping.join();
    web.Stop();
    subscriber.Stop();
    // What was taken and not yet stored goes in before the end.
    const bool flushed = ingest.Flush();
    return flushed ? 0 : 1;
}
