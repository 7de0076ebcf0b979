#include "ui/devices/sound_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include "ui/devices/sound_server.h"

namespace keytalk {

namespace {

// Qt Multimedia 6.4 on PulseAudio keeps one connection to the server for
// the whole process, made on the thread that first asks for a device. When
// the server goes away, that connection is tried again once, by a timer of
// that thread three seconds later; when the server is still away then,
// sound stays dead until the program is restarted. The same happens when
// the first device is asked for while there is no server. So this thread
// runs its timers only while a device plays or listens, asks for no device
// while the server takes no connections, and after a loss lets Qt's retry
// run only once the server is back.
constexpr std::chrono::milliseconds kQtRetriesAfter{3000};
// Beyond the retry's time, for Qt to let go of the old connection first.
constexpr std::chrono::milliseconds kRetryMargin{300};
// How often the server is looked for while it is away.
constexpr unsigned long kAwayPollMs = 200;
// How long an open waits for Qt's retry; it must answer within kAnswerTime.
constexpr std::chrono::milliseconds kLongestRetryWait{1500};

}  // namespace

class SoundThread::Loop final : public QThread {
public:
    void run() override {
        QAbstractEventDispatcher* dispatcher = eventDispatcher();
        while (!stopping) {
            if (lostAt) {
                dispatcher->processEvents(QEventLoop::X11ExcludeTimers);
                QThread::msleep(kAwayPollMs);
                retryWhenBack();
            } else {
                dispatcher->processEvents(QEventLoop::WaitForMoreEvents |
                                          (playing > 0 ? QEventLoop::AllEvents : QEventLoop::X11ExcludeTimers));
            }
            // Nothing else here runs deferred deletes; Qt's own objects ask
            // for them too.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Once Qt's retry is due and the server takes connections, the retry
    // runs, among the timers due.
    bool retryWhenBack() {
        if (std::chrono::steady_clock::now() < *lostAt + kQtRetriesAfter + kRetryMargin || !soundServerMightAnswer()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        lostAt.reset();
        return true;
    }

    // On the thread only.
    int playing = 0;
    std::optional<std::chrono::steady_clock::time_point> lostAt;
    bool stopping = false;
};

SoundThread& SoundThread::get() {
    // Never destroyed: a thread stuck in a hanging server cannot be joined.
    // It is asked to end with the application.
    static auto* const thread = new SoundThread;
    return *thread;
}

SoundThread::SoundThread() : loop_(new Loop), context_(new QObject) {
    loop_->setObjectName(QStringLiteral("Keytalk sound"));
    context_->moveToThread(loop_);
    loop_->start();
    qAddPostRoutine([] { get().stop(); });
}

// Every task posted so far runs first; a thread that is stuck, or does not
// end in time, is left to the process's end.
void SoundThread::stop() {
    if (stuck_) {
        return;
    }
    post([this] { loop_->stopping = true; });
    if (loop_->wait(QDeadlineTimer(kAnswerTime))) {
        delete context_;
        context_ = nullptr;
    }
}

void SoundThread::post(std::function<void()> task) {
    if (context_ != nullptr) {
        QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
    }
}

void SoundThread::setPlaying(bool playing) {
    loop_->playing += playing ? 1 : -1;
    // The pass under way may have started without timers and wait for ever.
    loop_->eventDispatcher()->wakeUp();
}

void SoundThread::noteServerLost() { loop_->lostAt = std::chrono::steady_clock::now(); }

bool SoundThread::prepareToOpen() {
    if (!soundServerMightAnswer()) {
        return false;
    }
    if (!loop_->lostAt) {
        // Timers held back while idle may include Qt's retry.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    }
    // Back only just now: a moment more, and Qt reconnects.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestRetryWait;
    while (!loop_->retryWhenBack()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void WindowLink::post(std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    if (receiver_ != nullptr) {
        QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    }
}

void WindowLink::cut() {
    const std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

}  // namespace keytalk
