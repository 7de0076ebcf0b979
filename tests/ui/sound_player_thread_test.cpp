// The player is pulled on its own thread only: a sound output that pulls
// from another thread stops a debug build at once, instead of racing the
// highlight for the marks. Each case runs in a child process of this test,
// which would abort.
#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <array>
#include <cstdio>
#include <memory>
#include <thread>

#include "sound/morse_sound.h"
#include "ui/sound_output.h"
#include "ui/sound_player.h"

namespace {

// Hands the source it is started with to the child's code.
class CapturingOutput final : public keytalk::SoundOutput {
public:
    explicit CapturingOutput(keytalk::SampleSource*& source) : source_(source) {}

    int open() override { return 8000; }
    void start(keytalk::SampleSource& source) override { source_ = &source; }
    void stop() override { source_ = nullptr; }
    [[nodiscard]] std::uint64_t heardSamples() const override { return 0; }

private:
    keytalk::SampleSource*& source_;
};

const char* const kModeVariable = "KEYTALK_PULL_FROM";

// The child: plays, and pulls a block from the thread its mode names.
// Returns 0 once it has samples.
int pullAsChild(int argc, char** argv, const QByteArray& mode) {
    const QCoreApplication app(argc, argv);
    keytalk::SampleSource* source = nullptr;
    keytalk::SoundPlayer player(std::make_unique<CapturingOutput>(source));
    player.play(u"-.-.   ", keytalk::SoundSettings());
    if (source == nullptr) {
        return 2;
    }
    std::array<float, 256> block{};
    std::size_t pulled = 0;
    if (mode == "own thread") {
        pulled = source->read(block);
    } else {
        std::thread([&] { pulled = source->read(block); }).join();
    }
    std::printf("pulled %zu\n", pulled);
    return pulled == block.size() ? 0 : 3;
}

}  // namespace

class SoundPlayerThreadTest : public QObject {
    Q_OBJECT

private slots:
    void read_onlyOnThePlayersThread_data();
    void read_onlyOnThePlayersThread();
};

void SoundPlayerThreadTest::read_onlyOnThePlayersThread_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("stops");
    QTest::newRow("pulled on the player's thread") << "own thread" << false;
    QTest::newRow("pulled from a thread of the output's own") << "other thread" << true;
}

void SoundPlayerThreadTest::read_onlyOnThePlayersThread() {
    QFETCH(QString, mode);
    QFETCH(bool, stops);
#ifdef QT_NO_DEBUG
    if (stops) {
        QSKIP("Q_ASSERT is compiled out of this build");
    }
#endif

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kModeVariable), mode);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();

    if (stops) {
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, said.constData());
        QVERIFY2(said.contains("off the player's thread"), said.constData());
    } else {
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
    }
}

int main(int argc, char** argv) {
    const QByteArray mode = qgetenv(kModeVariable);
    if (!mode.isEmpty()) {
        return pullAsChild(argc, argv, mode);
    }
    const QCoreApplication app(argc, argv);
    SoundPlayerThreadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sound_player_thread_test.moc"
