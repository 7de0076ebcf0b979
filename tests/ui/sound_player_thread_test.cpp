// The player may be pulled from a thread of the output's own, as the
// system's output does: the highlight still follows the heard samples
// group by group, the sound still ends, and after stop() nothing is pulled.
// Run under the sanitizers, this is where the player's sharing shows.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound/morse_sound.h"
#include "ui/sound_output.h"
#include "ui/sound_player.h"

Q_DECLARE_METATYPE(std::optional<keytalk::GroupSpan>)

namespace {

constexpr int kSampleRate = 8000;
// What the device holds between the samples it pulled and those heard.
constexpr std::uint64_t kDeviceBuffer = kSampleRate / 20;

// Pulls on a thread of its own, 10 ms at a time in real time, and counts
// as heard what it pulled less a device buffer.
class ThreadedOutput final : public keytalk::SoundOutput {
public:
    ~ThreadedOutput() override { stop(); }

    ThreadedOutput() = default;
    ThreadedOutput(const ThreadedOutput&) = delete;
    ThreadedOutput& operator=(const ThreadedOutput&) = delete;
    ThreadedOutput(ThreadedOutput&&) = delete;
    ThreadedOutput& operator=(ThreadedOutput&&) = delete;

    int open() override { return kSampleRate; }
    void start(keytalk::SampleSource& source) override {
        stop();
        stopping_ = false;
        pulled_ = 0;
        ended_ = false;
        puller_ = std::thread([this, &source] {
            std::array<float, kSampleRate / 100> block{};
            while (!stopping_) {
                const std::size_t got = source.read(block);
                pulled_ += got;
                ended_ = got < block.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop() override {
        stopping_ = true;
        if (puller_.joinable()) {
            puller_.join();
        }
    }
    [[nodiscard]] std::uint64_t heardSamples() const override {
        const std::uint64_t pulled = pulled_;
        return ended_ ? pulled : pulled - std::min(pulled, kDeviceBuffer);
    }

    [[nodiscard]] std::uint64_t pulled() const { return pulled_; }

private:
    std::thread puller_;
    std::atomic<bool> stopping_{true};
    std::atomic<std::uint64_t> pulled_{0};
    std::atomic<bool> ended_{false};
};

}  // namespace

class SoundPlayerThreadTest : public QObject {
    Q_OBJECT

private slots:
    void highlight_followsAnOutputThatPullsOnItsOwnThread();
    void stop_endsThePullsOfAnOutputThread();
};

void SoundPlayerThreadTest::highlight_followsAnOutputThatPullsOnItsOwnThread() {
    auto output = std::make_unique<ThreadedOutput>();
    keytalk::SoundPlayer player(std::move(output));
    QSignalSpy groups(&player, &keytalk::SoundPlayer::heardGroupChanged);
    QSignalSpy ended(&player, &keytalk::SoundPlayer::ended);

    const std::u16string morse = u"...   ---   ...   .-.-.-   ";
    keytalk::SoundSettings fast;
    fast.wpm = 60;
    fast.effectiveWpm = 60;
    player.play(morse, fast);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(ended[0][0].toString(), QString());

    std::vector<std::size_t> offsets;
    for (const QList<QVariant>& changed : groups) {
        const auto group = changed[0].value<std::optional<keytalk::GroupSpan>>();
        if (group) {
            offsets.push_back(group->offset);
        }
    }
    QCOMPARE(offsets, (std::vector<std::size_t>{0, 6, 12, 18}));
    QVERIFY(!player.isPlaying());
}

void SoundPlayerThreadTest::stop_endsThePullsOfAnOutputThread() {
    auto output = std::make_unique<ThreadedOutput>();
    ThreadedOutput* seen = output.get();
    keytalk::SoundPlayer player(std::move(output));
    // Long enough to be pulled for the whole test; stopped, again and again,
    // while a pull may be under way.
    const std::u16string morse(4000, u'-');
    for (int round = 0; round < 20; ++round) {
        player.play(morse, keytalk::SoundSettings());
        QTRY_VERIFY(seen->pulled() > 0);
        player.stop();
        const std::uint64_t atStop = seen->pulled();
        QTest::qWait(5);
        QCOMPARE(seen->pulled(), atStop);
        QVERIFY(!player.isPlaying());
    }
}

QTEST_GUILESS_MAIN(SoundPlayerThreadTest)
#include "sound_player_thread_test.moc"
