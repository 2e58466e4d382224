/*
 * Sounds an alarm level as a repeating tone on an audio sink, or as a timed beep once the device
 * is known to be absent or failing. Play is the way in: it stops what runs, then takes the sink or
 * the bell by whether fallbackReason is empty. A reason once set is not cleared, so later levels
 * go straight to the bell. The sink pulls its samples from the loop, which must be open before the
 * sink starts and must outlive it.
 */
#include "ui/alarms/AlarmSound.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <cstring>
#include <vector>

#include "alarm/AlarmTone.h"

namespace {
constexpr const char* NoDevice = "Звук: нет звукового устройства, сигнал звонком";
constexpr const char* DeviceFailed = "Звук: устройство не играет (%1), сигнал звонком";
}  // namespace

// One period of samples, read round and round for as long as it is open.
class CToneLoop : public QIODevice {
public:
    explicit CToneLoop(std::vector<int16_t> samples) : samples(std::move(samples)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return Bytes() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        qint64 done = 0;
        // Wraps as often as the request needs: with a 100-byte period, position 80 and size 50, it
        // copies 20 bytes, goes back to 0, copies 30 and stops at position 30. Empty samples skip
        // the body, and so the modulo by zero.
        while (done < size && Bytes() > 0) {
            const qint64 n = std::min(size - done, Bytes() - position);
            std::memcpy(data + done, bytes + position, static_cast<size_t>(n));
            done += n;
            position = (position + n) % Bytes();
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 Bytes() const { return static_cast<qint64>(samples.size() * sizeof(int16_t)); }
    std::vector<int16_t> samples;
    qint64 position = 0;
};

CAlarmSound::CAlarmSound(const QAudioDevice& device, QObject* parent) : QObject(parent), device(device)
{
    connect(&bell, &QTimer::timeout, this, &CAlarmSound::Ring);
    // No signal here, as nobody can be connected yet; the owner reads FallbackReason after
    // construction.
    if (device.isNull())
        fallbackReason = QString::fromUtf8(NoDevice);
}

CAlarmSound::~CAlarmSound()
{
    StopAll();
}

void CAlarmSound::Play(AlarmLevel level, int volume)
{
    // A new volume alone changes nothing at the same level: the caller has to play Normal first.
    if (level == playing)
        return;
    StopAll();
    playing = level;
    if (level == AlarmLevel::Normal)
        return;
    if (fallbackReason.isEmpty())
        StartSink(level, volume);
    else
        StartBell(level);
}

void CAlarmSound::StartSink(AlarmLevel level, int volume)
{
    QAudioFormat format;
    format.setSampleRate(ToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        Fail(QStringLiteral("формат"));
        StartBell(level);
        return;
    }
    loop = std::make_unique<CToneLoop>(MakeTone(*PatternFor(level), ToneSampleRate, volume));
    loop->open(QIODevice::ReadOnly);
    sink = std::make_unique<QAudioSink>(device, format);
    // The sink is not to be destroyed inside its own signal: the bell takes over from the queue.
    connect(sink.get(), &QAudioSink::stateChanged, this, [this, level](QAudio::State) {
        const QAudio::Error error = sink->error();
        // An underrun is a gap in the supply, not a failed device, so the sink plays on.
        if (error == QAudio::NoError || error == QAudio::UnderrunError)
            return;
        QMetaObject::invokeMethod(this, [this, level, error] {
            // The level may have changed while this waited in the queue, or an earlier error may
            // already have brought in the bell.
            if (playing != level || !fallbackReason.isEmpty())
                return;
            Fail(QString::number(error));
            StopAll();
            StartBell(level);
        }, Qt::QueuedConnection);
    });
    startedAt = std::chrono::steady_clock::now();
    sink->start(loop.get());
}

qint64 CAlarmSound::PlayedUs() const
{
    return sink ? sink->processedUSecs() : 0;
}

void CAlarmSound::StartBell(AlarmLevel level)
{
    bell.start(PeriodMs(*PatternFor(level)));
    startedAt = std::chrono::steady_clock::now();
    // The timer first fires after a whole period, so the first ring is made here.
    Ring();
}

void CAlarmSound::Ring()
{
    ++bells;
    QApplication::beep();
}

void CAlarmSound::StopAll()
{
    bell.stop();
    if (sink) {
        // Stopping changes the sink's state, so the handler is cut off first.
        sink->disconnect(this);
        sink->stop();
        sink.reset();
    }
    loop.reset();
}

void CAlarmSound::Fail(const QString& reason)
{
    fallbackReason = QString::fromUtf8(DeviceFailed).arg(reason);
    Q_EMIT FallbackTaken(fallbackReason);
}
