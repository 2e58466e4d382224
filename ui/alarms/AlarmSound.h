#pragma once
#include <QAudioDevice>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

#include "alarm/AlarmLevel.h"

class QAudioSink;
class CToneLoop;

// Plays a call's tone over and over until told otherwise. Without an audio
// device, or when the device fails, it rings the bell once a period instead
// and says why. Nothing here waits: the audio layer pulls the samples.
class CAlarmSound : public QObject {
    Q_OBJECT
public:
    // A null device means there is none.
    CAlarmSound(const QAudioDevice& device, QObject* parent);
    ~CAlarmSound() override;

    // The tone of the level, or silence for Normal; the same level goes on as it is.
    void Play(AlarmLevel level, int volume);
    AlarmLevel Playing() const { return playing; }
    // Empty while the device plays; otherwise why the bell stands in.
    QString FallbackReason() const { return fallbackReason; }
    int Bells() const { return bells; }
    // How much of the tone the audio device has played, in microseconds.
    qint64 PlayedUs() const;
    // The bell's period while it rings, 0 when it does not.
    int BellPeriodMs() const { return bell.isActive() ? bell.interval() : 0; }
    // When the latest tone's samples were handed to the audio layer, or the bell rung.
    std::chrono::steady_clock::time_point StartedAt() const { return startedAt; }

Q_SIGNALS:
    void FallbackTaken(const QString& reason);

private:
    void StartSink(AlarmLevel level, int volume);
    void StartBell(AlarmLevel level);
    void Ring();
    void StopAll();
    void Fail(const QString& reason);

    QAudioDevice device;
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<CToneLoop> loop;
    QTimer bell;
    AlarmLevel playing = AlarmLevel::Normal;
    QString fallbackReason;
    int bells = 0;
    std::chrono::steady_clock::time_point startedAt{};
};
