// What the Qt Multimedia output hands the device: the samples in the
// device's format, and no more of them rendered than each read asks for.
#include <QAudioFormat>
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/morse_sound.h"
#include "ui/devices/sound_device.h"

using keytalk::SampleStream;
using keytalk::writeFrames;

namespace {

// Every format runs at 48 kHz, so 20 ms of 16-bit mono is 960 frames of 2 bytes: the 1920-byte
// read used below.
QAudioFormat formatOf(QAudioFormat::SampleFormat sampleFormat, int channels) {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Copies each sample's bytes in the host's own order, with no conversion, because the result is
// compared with what writeFrames leaves in memory.
template <typename Sample>
QByteArray bytesOf(std::initializer_list<Sample> samples) {
    QByteArray bytes;
    for (const Sample sample : samples) {
        bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    return bytes;
}

// Counts up from 1, and notes the largest read it was asked for.
class Ramp final : public keytalk::SampleSource {
public:
    explicit Ramp(std::size_t length) : length_(length) {}

    // Fills `out` completely until `length_` samples have been given; the last read may come up
    // short, and later ones return 0. Values rise by 0.00001 and stay far below 1, so clipping
    // cannot hide a lost or repeated stretch.
    std::size_t read(std::span<float> out) override {
        // The size asked for is noted, not the size delivered, so a request too large shows up
        // even at the end of the ramp.
        largestRead = std::max(largestRead, out.size());
        std::size_t written = 0;
        for (; written < out.size() && next_ < length_; ++written) {
            out[written] = static_cast<float>(++next_) / 100000.0F;
        }
        return written;
    }

    std::size_t largestRead = 0;

private:
    std::size_t length_;
    std::size_t next_ = 0;
};

}  // namespace

class SoundDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void writeFrames_convertsToTheDeviceFormat_data();
    void writeFrames_convertsToTheDeviceFormat();
    void stream_rendersOnlyWhatEachReadAsksForAndThenEnds_data();
    void stream_rendersOnlyWhatEachReadAsksForAndThenEnds();
};

void SoundDeviceTest::writeFrames_convertsToTheDeviceFormat_data() {
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("expected");

    // The samples written are 0, 0.5, -1 and 1.5, the last out of range.
    QTest::newRow("16-bit mono, as saved files")
        << formatOf(QAudioFormat::Int16, 1) << bytesOf<std::int16_t>({0, 16384, -32767, 32767});
    QTest::newRow("16-bit stereo repeats each sample")
        << formatOf(QAudioFormat::Int16, 2)
        << bytesOf<std::int16_t>({0, 0, 16384, 16384, -32767, -32767, 32767, 32767});
    QTest::newRow("32-bit mono") << formatOf(QAudioFormat::Int32, 1)
                                 << bytesOf<std::int32_t>({0, 1073741824, -2147483647, 2147483647});
    QTest::newRow("float stereo") << formatOf(QAudioFormat::Float, 2)
                                  << bytesOf<float>({0, 0, 0.5F, 0.5F, -1, -1, 1, 1});
    // Silence is 128 in this format: -1 becomes 128 - 127 = 1, and 0.5 becomes 128 + 63.5,
    // expected as 192.
    QTest::newRow("unsigned 8-bit, six channels")
        << formatOf(QAudioFormat::UInt8, 6)
        << bytesOf<std::uint8_t>({128, 128, 128, 128, 128, 128, 192, 192, 192, 192, 192, 192,
                                  1,   1,   1,   1,   1,   1,   255, 255, 255, 255, 255, 255});
}

void SoundDeviceTest::writeFrames_convertsToTheDeviceFormat() {
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, expected);

    const std::vector<float> samples{0, 0.5F, -1, 1.5F};
    // Checks the row itself first: 4 samples in six 8-bit channels must make 24 bytes.
    QCOMPARE(expected.size(), qsizetype(samples.size()) * format.bytesPerFrame());
    // One byte more, to see that nothing is written past the frames.
    QByteArray out(expected.size() + 1, '\x5a');
    writeFrames(samples, format, out.data());
    QCOMPARE(out.chopped(1), expected);
    QCOMPARE(out.back(), '\x5a');
}

void SoundDeviceTest::stream_rendersOnlyWhatEachReadAsksForAndThenEnds_data() {
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("readBytes");

    QTest::newRow("16-bit mono, 20 ms reads") << formatOf(QAudioFormat::Int16, 1) << 1920;
    // A frame is 8 bytes here, so 1001 bytes hold 125 frames and one byte that must stay unfilled.
    QTest::newRow("float stereo, reads that split frames") << formatOf(QAudioFormat::Float, 2) << 1001;
    QTest::newRow("32-bit mono, tiny reads") << formatOf(QAudioFormat::Int32, 1) << 4;
}

void SoundDeviceTest::stream_rendersOnlyWhatEachReadAsksForAndThenEnds() {
    QFETCH(QAudioFormat, format);
    QFETCH(int, readBytes);

    // No multiple of the 960 or 125 frames that the larger reads hold, so their last block is a
    // short one.
    constexpr std::size_t kLength = 10007;
    Ramp ramp(kLength);
    SampleStream stream(ramp, format);
    // Without Unbuffered, QIODevice would read ahead into a buffer of its own, and the source
    // would be asked for more than the caller wanted.
    QVERIFY(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QVERIFY(stream.isSequential());

    QByteArray heard;
    while (!stream.atEnd()) {
        const QByteArray block = stream.read(readBytes);
        QVERIFY(block.size() % format.bytesPerFrame() == 0);
        QVERIFY(block.size() <= readBytes);
        heard += block;
        // The source gives one sample per frame whatever the channel count, so samples times bytes
        // per frame is what was rendered.
        QVERIFY2(ramp.largestRead * std::size_t(format.bytesPerFrame()) <= std::size_t(readBytes),
                 "rendered more than was asked for");
        // An empty block before the end would loop for ever; leaving here lets the atEnd() check
        // below fail instead.
        if (block.isEmpty()) {
            break;
        }
    }
    QVERIFY(stream.atEnd());
    QCOMPARE(stream.read(readBytes), QByteArray());

    // A fresh ramp rendered in one piece must give the same bytes, so the block boundaries leave
    // no trace in the sound.
    Ramp again(kLength);
    std::vector<float> samples(kLength);
    QCOMPARE(again.read(samples), kLength);
    QByteArray expected(qsizetype(kLength) * format.bytesPerFrame(), '\0');
    writeFrames(samples, format, expected.data());
    QCOMPARE(heard, expected);
}

// Nothing here needs a window, so a plain QCoreApplication will do.
QTEST_GUILESS_MAIN(SoundDeviceTest)
#include "sound_device_test.moc"
