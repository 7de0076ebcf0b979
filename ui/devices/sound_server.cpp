#include "ui/devices/sound_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace keytalk {

namespace {

#if defined(Q_OS_UNIX)
bool takesConnections(const QByteArray& socketPath) {
    sockaddr_un address{};
    if (socketPath.isEmpty() || socketPath.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return true;  // cannot tell
    }
    // A local connection is taken or refused at once.
    const bool taken = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return taken;
}

// PulseAudio's (and PipeWire's) addresses: PULSE_SERVER's list, else the
// user's runtime folder. Only local sockets can be asked; anything else
// counts as unknown.
bool serverMightAnswer() {
    const QByteArray configured = qgetenv("PULSE_SERVER");
    if (!configured.isEmpty()) {
        for (QByteArray address : configured.split(' ')) {
            if (address.startsWith('{')) {
                address = address.mid(address.indexOf('}') + 1);
            }
            if (address.startsWith("unix:")) {
                address = address.mid(5);
            }
            if (address.isEmpty()) {
                continue;
            }
            if (!address.startsWith('/') || takesConnections(address)) {
                return true;
            }
        }
        return false;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = QDir(runtime).filePath(QStringLiteral("pulse"));
    // Without the folder this system may keep its server elsewhere.
    if (runtime.isEmpty() || !QFileInfo(folder).isDir()) {
        return true;
    }
    return takesConnections(QFile::encodeName(QDir(folder).filePath(QStringLiteral("native"))));
}
#endif

}  // namespace

bool soundServerMightAnswer() {
#if defined(Q_OS_UNIX)
    return serverMightAnswer();
#else
    return true;
#endif
}

}  // namespace keytalk
