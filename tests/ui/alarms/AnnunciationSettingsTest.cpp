// The calls' settings in a group of their own; bad values count as defaults.
#include <gtest/gtest.h>

#include <QSettings>

#include "WindowFixture.h"
#include "ui/alarms/AnnunciationSettings.h"

namespace {

// Round-trips the calls' sound, volume, notifications and blinking through the INI file at
// SettingsPath(). One test plants raw text under the Annunciation group with this helper and
// compares what ReadAnnunciationSettings returns; the other saves through
// WriteAnnunciationSettings and checks that neighbouring keys survive.
void StoreAnnunciation(const char* name, const char* text)
{
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    // Null removes the key, so a missing setting stays distinct from an empty one, which is stored
    // as "".
    if (text == nullptr)
        file.remove(QStringLiteral("Annunciation/") + QString::fromUtf8(name));
    else
        file.setValue(QStringLiteral("Annunciation/") + QString::fromUtf8(name), QString::fromUtf8(text));
}

TEST(AnnunciationSettings, BadValuesAreDefaults)
{
    struct Case {
        const char* sound;
        const char* volume;
        const char* notifications;
        const char* blink;
        bool wantSound;
        int wantVolume;
        bool wantNotifications;
        bool wantBlink;
    };
    // Volume holds for 0 to 100: 40 and 0 are kept, while 101, -1, "50%" and a number too big for
    // int give 100. Flags turn off only on a plain "0"; "0x0" and "0.0" leave them on. Each field
    // falls back alone: in the last row sound stays off although the volume is bad.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, true, 100, true, true},
        {"0", "40", "0", "0", false, 40, false, false},
        {"1", "0", "1", "1", true, 0, true, true},
        {"2", "101", "-1", "2", true, 100, true, true},
        {"да", "-1", "", "нет", true, 100, true, true},
        {"0x0", "50%", "0.0", "0.0", true, 100, true, true},
        {"0", "99999999999", "1", "", false, 100, true, true},
    };
    for (const Case& c : cases) {
        FreshConfig fresh;
        StoreAnnunciation("Sound", c.sound);
        StoreAnnunciation("Volume", c.volume);
        StoreAnnunciation("Notifications", c.notifications);
        StoreAnnunciation("Blinking", c.blink);
        const AnnunciationSettings s = ReadAnnunciationSettings();
        EXPECT_EQ(s.sound, c.wantSound) << (c.sound ? c.sound : "absent");
        EXPECT_EQ(s.volume, c.wantVolume) << (c.volume ? c.volume : "absent");
        EXPECT_EQ(s.notifications, c.wantNotifications) << (c.notifications ? c.notifications : "absent");
        EXPECT_EQ(s.blink, c.wantBlink) << (c.blink ? c.blink : "absent");
    }
}

TEST(AnnunciationSettings, WrittenBesideTheWindowsOwnWhichKeepTheirs)
{
    FreshConfig fresh;
    StoreValue("PortNumber", 4);
    StoreValue("Log", 1);
    // Every value differs from its default, so a write that stored nothing would fail the checks
    // below.
    WriteAnnunciationSettings({false, 30, false, false});
    const AnnunciationSettings s = ReadAnnunciationSettings();
    EXPECT_FALSE(s.sound);
    EXPECT_EQ(s.volume, 30);
    EXPECT_FALSE(s.notifications);
    EXPECT_FALSE(s.blink);
    EXPECT_EQ(StoredValue("PortNumber").toInt(), 4);
    EXPECT_EQ(StoredValue("Log").toInt(), 1);
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    // childKeys lists only keys directly in this group.
    file.beginGroup(QStringLiteral("Settings"));
    EXPECT_EQ(file.childKeys().size(), 2);  // nothing of the calls' in the window's group
}

}  // namespace
