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

// Qt Multimedia 6.4 on PulseAudio keeps one connection to the server for
// the whole process, made on the thread that first asks for a device. When
// the server goes away, that connection is tried again once, by a timer of
// that thread three seconds later; when the server is still away then,
// sound stays dead until the program is restarted. The same happens when
// the first device is asked for while there is no server. So this thread
// runs its timers only while a device plays or listens, and before a device
// is opened it lets them run only once the server takes connections again:
// the retry, held back, then finds the server.
class SoundThread::Loop final : public QThread {
public:
    void run() override {
        QAbstractEventDispatcher* dispatcher = eventDispatcher();
        while (!stopping) {
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents |
                                      (timersRun ? QEventLoop::AllEvents : QEventLoop::X11ExcludeTimers));
            // Nothing else here runs deferred deletes; Qt's own objects ask
            // for them too.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // On the thread only.
    bool timersRun = false;
    bool stopping = false;
};

SoundThread& SoundThread::get() {
    // Never destroyed: a thread stuck in a hanging server cannot be joined.
    // It is asked to end with the application.
    static SoundThread* const thread = new SoundThread;
    return *thread;
}

SoundThread::SoundThread() : loop_(new Loop), context_(new QObject) {
    loop_->setObjectName(QStringLiteral("Keytalk sound"));
    context_->moveToThread(loop_);
    loop_->start();
    qAddPostRoutine([] { get().stop(); });
}

// Every task posted so far runs first; a thread that does not end in time
// is left to the process's end.
void SoundThread::stop() {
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
    playing_ += playing ? 1 : -1;
    loop_->timersRun = playing_ > 0;
    // The pass under way may have started without timers and wait for ever.
    loop_->eventDispatcher()->wakeUp();
}

bool SoundThread::prepareToOpen() {
    if (!soundServerMightAnswer()) {
        return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
