// A publisher alone: connects to the broker at 127.0.0.1:<port>, says it is
// online at <prefix>/status, prints "connected" once it is and runs until killed.
#include <cstdio>
#include <cstdlib>
#include <poll.h>

#include "publisher/PublishJson.h"
#include "publisher/Publisher.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    MqttConfig config;
    config.host = "127.0.0.1";
    config.port = std::atoi(argv[1]);
    config.prefix = argv[2];
    config.stationId = "child";
    config.keepAliveS = 5;
    CPublisher publisher;
    publisher.SetRetained("status", OnlineJson("child", "1.0", 3, 0, ""));
    bool told = false;
    if (!publisher.Start(config, argv[3], [&told](const PublisherStatus& s) {
            if (s.state == PublisherStatus::State::Connected && !told) {
                told = true;
                std::printf("connected\n");
                std::fflush(stdout);
            }
        }))
        return 1;
    for (;;)
        poll(nullptr, 0, -1);
}
