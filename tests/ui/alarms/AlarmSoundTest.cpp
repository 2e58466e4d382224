// The sound without an audio device: the bell stands in, once a period, and says so.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

#include "WindowFixture.h"
#include "alarm/AlarmTone.h"
#include "ui/alarms/AlarmSound.h"

namespace {

TEST(AlarmSound, WithoutADeviceTheBellRingsOncePeriodUntilSilence)
{
    CAlarmSound sound(QAudioDevice(), nullptr);
    int told = 0;
    QObject::connect(&sound, &CAlarmSound::FallbackTaken, [&](const QString&) { ++told; });
    EXPECT_EQ(sound.FallbackReason(), QStringLiteral("Звук: нет звукового устройства, сигнал звонком"));
    EXPECT_EQ(sound.BellPeriodMs(), 0);

    sound.Play(AlarmLevel::FireAlarm, 100);
    EXPECT_EQ(sound.Bells(), 1);  // at once, not a period later
    EXPECT_EQ(sound.BellPeriodMs(), PeriodMs(*PatternFor(AlarmLevel::FireAlarm)));
    sound.Play(AlarmLevel::FireAlarm, 100);  // goes on as it is
    EXPECT_EQ(sound.Bells(), 1);
    ASSERT_TRUE(WaitFor([&] { return sound.Bells() >= 2; }));

    sound.Play(AlarmLevel::Fault, 100);
    EXPECT_EQ(sound.Playing(), AlarmLevel::Fault);
    EXPECT_EQ(sound.BellPeriodMs(), PeriodMs(*PatternFor(AlarmLevel::Fault)));

    sound.Play(AlarmLevel::Normal, 100);
    EXPECT_EQ(sound.Playing(), AlarmLevel::Normal);
    EXPECT_EQ(sound.BellPeriodMs(), 0);
    EXPECT_EQ(told, 0);  // known from the start: nothing new to tell
}

// Where the machine has an audio device (none on CI), the device pulls the
// tone on and on; the bell stays quiet.
TEST(AlarmSound, WithADeviceTheTonePlaysOnAndOn)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        GTEST_SKIP() << "no audio device on this machine";
    CAlarmSound sound(device, nullptr);
    EXPECT_TRUE(sound.FallbackReason().isEmpty());
    sound.Play(AlarmLevel::FireAlarm, 10);
    const qint64 period = PeriodMs(*PatternFor(AlarmLevel::FireAlarm)) * 1000;
    ASSERT_TRUE(WaitFor([&] { return sound.PlayedUs() > 2 * period; })) << sound.FallbackReason().toStdString();
    EXPECT_EQ(sound.Bells(), 0);
    EXPECT_TRUE(sound.FallbackReason().isEmpty());
    sound.Play(AlarmLevel::Normal, 10);
    EXPECT_EQ(sound.PlayedUs(), 0);
}

}  // namespace
