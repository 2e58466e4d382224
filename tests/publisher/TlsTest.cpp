// TLS and passwords against a real broker, with a CA and certificates made here by openssl.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Broker.h"
#include "Polling.h"
#include "journal/Journal.h"
#include "journal/TempFolder.h"
#include "publisher/Publisher.h"

namespace {
constexpr unsigned WaitMs = 30000;

// A CA, and a certificate it signed for name (with 127.0.0.1 as its address) and its key.
bool MakeCertificates(const std::string& folder, const std::string& ca, const std::vector<std::string>& names)
{
    std::string script = "set -e; cd '" + folder + "'; exec >openssl.out 2>&1; O=" P2B_OPENSSL "; "
                         "$O req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
                         ca + " -keyout " + ca + ".key -out " + ca + ".crt; "
                         "echo subjectAltName=IP:127.0.0.1 > san.ext; ";
    for (const std::string& n : names)
        script += "$O req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + n + " -keyout " + n +
                  ".key -out " + n + ".csr; $O x509 -req -in " + n + ".csr -CA " + ca + ".crt -CAkey " + ca +
                  ".key -CAcreateserial -days 2 -extfile san.ext -out " + n + ".crt; ";
    return std::system(script.c_str()) == 0;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeCertificates(folder.path, "ca", {"server", "client"})) << ReadWhole(folder / "openssl.out");
        ASSERT_TRUE(MakeCertificates(folder.path, "otherca", {})) << ReadWhole(folder / "openssl.out");
        const std::string passwords = folder / "broker.passwd";
        ASSERT_EQ(std::system(("'" P2B_MOSQUITTO_PASSWD "' -c -b '" + passwords + "' station s3cret").c_str()), 0);
        ASSERT_TRUE(broker.Start(folder.path, "cafile " + (folder / "ca.crt") + "\ncertfile " + (folder / "server.crt") +
                                                  "\nkeyfile " + (folder / "server.key") +
                                                  "\nrequire_certificate true\npassword_file " + passwords + "\n"));
        ASSERT_EQ(journal.Open(folder / "journal.db", 0).opening, CJournal::Opening::Created);
        ASSERT_TRUE(journal.BeginRun({3, "/dev/ttyS2", "1.0"}, 0));
    }

    MqttConfig Config() const
    {
        MqttConfig c;
        c.host = "127.0.0.1";
        c.port = broker.Port();
        c.prefix = "p2b/tls";
        c.stationId = "tls";
        c.caFile = folder / "ca.crt";
        c.certFile = folder / "client.crt";
        c.keyFile = folder / "client.key";
        c.user = "station";
        c.password = "s3cret";
        c.reconnectMaxS = 1;
        return c;
    }

    // The status the publisher settles in with this configuration once a record is due: acknowledged
    // when connected, else waiting.
    PublisherStatus Settle(const MqttConfig& config, PublisherStatus::State state)
    {
        CPublisher publisher;
        EXPECT_TRUE(publisher.Start(config, folder / "journal.db", {}));
        EXPECT_TRUE(WaitUntil([&] { return publisher.Status().state != PublisherStatus::State::Connecting; }, WaitMs));
        EXPECT_TRUE(journal.Write({1, 0, 70000, 4, 1, 1, "запись"}));
        publisher.NotifyRecords();
        EXPECT_TRUE(WaitUntil([&] {
            const PublisherStatus s = publisher.Status();
            return s.state == state && s.backlog == (state == PublisherStatus::State::Connected ? 0 : 1);
        }, WaitMs)) << publisher.Status().reason << "\n" << broker.Log();
        return publisher.Status();
    }

    TempFolder folder;
    TestBroker broker;
    CJournal journal;
};

TEST_F(TlsTest, WithTheRightCaCertificateAndPasswordTheBrokerAcknowledges)
{
    EXPECT_EQ(Settle(Config(), PublisherStatus::State::Connected).backlog, 0);
}

TEST_F(TlsTest, AWrongCaIsRefusedWithAClearReason)
{
    MqttConfig c = Config();
    c.caFile = folder / "otherca.crt";
    const PublisherStatus s = Settle(c, PublisherStatus::State::Reconnecting);
    EXPECT_NE(s.reason.find("certificate verify failed"), std::string::npos) << s.reason;
}

TEST_F(TlsTest, AWrongPasswordIsRefusedByTheBroker)
{
    MqttConfig c = Config();
    c.password = "wrong";
    const PublisherStatus s = Settle(c, PublisherStatus::State::Reconnecting);
    EXPECT_NE(s.reason.find("authori"), std::string::npos) << s.reason;
}

// A refused MQTT 5 connection ends the library's own attempts: the publisher
// goes on trying, at its own pace.
TEST_F(TlsTest, ARefusedConnectionIsTriedAgain)
{
    MqttConfig c = Config();
    c.password = "wrong";
    CPublisher publisher;
    ASSERT_TRUE(publisher.Start(c, folder / "journal.db", {}));
    auto attempts = [&] {
        const std::string log = broker.Log();
        size_t count = 0;
        for (size_t at = log.find("New connection from"); at != std::string::npos; at = log.find("New connection from", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return attempts() >= 3; }, WaitMs)) << broker.Log();
}

TEST(PasswordFile, ReadOnlyWhenOnlyItsOwnerMayReadIt)
{
    TempFolder folder;
    const std::string path = folder / "password";
    std::ofstream(path) << "s3cret\nrest\n";
    const struct {
        mode_t mode;
        PasswordFile expected;
    } cases[] = {{0600, PasswordFile::Read}, {0400, PasswordFile::Read}, {0640, PasswordFile::Unsafe},
                 {0604, PasswordFile::Unsafe}, {0620, PasswordFile::Unsafe}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string password;
        EXPECT_EQ(ReadPasswordFile(path, password), c.expected) << std::oct << c.mode;
        EXPECT_EQ(password, c.expected == PasswordFile::Read ? "s3cret" : "") << std::oct << c.mode;
    }
    std::string password;
    EXPECT_EQ(ReadPasswordFile(folder / "none", password), PasswordFile::Missing);
    ASSERT_EQ(symlink(path.c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadPasswordFile(folder / "link", password), PasswordFile::Missing);  // a link is not followed
}

}  // namespace
