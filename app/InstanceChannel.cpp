#include "app/InstanceChannel.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace kadrello {

namespace {

// A message: the magic, the format version, the paths as a list of byte
// arrays (QDataStream format of Qt 6.0). The answer is the single byte
// kReceipt, or kRefusal from a copy that is closing.
constexpr quint32 kMagic = 0x4B444F50;  // "KDOP"
constexpr quint32 kFormat = 1;
constexpr char kReceipt = '\x06';
constexpr char kRefusal = '\x15';
// A message larger than this is no hand-off of ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;

void setUpStream(QDataStream &stream) { stream.setVersion(QDataStream::Qt_6_0); }

}  // namespace

QString instanceChannelPath(const std::string &markerFolder, const std::string &markerName) {
    return QFile::decodeName(QByteArray::fromStdString(markerFolder + "/" + markerName + ".open"));
}

PathReceiver::PathReceiver(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &PathReceiver::takeConnection);
}

PathReceiver::~PathReceiver() {
    // Closing removes the socket file, so later starts see at once that
    // nobody listens any more.
    m_server->close();
}

bool PathReceiver::listen(const QString &socketPath) {
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString PathReceiver::errorString() const { return m_server->errorString(); }

void PathReceiver::takeConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void PathReceiver::readFrom(QLocalSocket *socket) {
    if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    setUpStream(in);
    in.startTransaction();
    quint32 magic = 0, format = 0;
    QList<QByteArray> received;
    in >> magic >> format;
    if (in.status() == QDataStream::Ok && (magic != kMagic || format != kFormat)) {
        in.abortTransaction();
        socket->abort();
        return;
    }
    in >> received;
    if (!in.commitTransaction()) return;  // the rest is still on its way

    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(received.size()));
    for (const QByteArray &path : received) paths.push_back(path.toStdString());
    // The handler runs before the answer: once the sender has its receipt,
    // the paths are in the job list.
    const bool taken = !m_handler || m_handler(paths);
    socket->write(taken ? &kReceipt : &kRefusal, 1);
    socket->flush();
    socket->disconnectFromServer();
}

HandOff handPathsToRunningCopy(const QString &socketPath, const std::vector<std::string> &paths,
                               int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return HandOff::NoAnswer;

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        setUpStream(out);
        QList<QByteArray> list;
        list.reserve(static_cast<qsizetype>(paths.size()));
        for (const std::string &path : paths) list.append(QByteArray::fromStdString(path));
        out << kMagic << kFormat << list;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return HandOff::NoAnswer;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return HandOff::NoAnswer;
    char answer = 0;
    if (socket.read(&answer, 1) != 1) return HandOff::NoAnswer;
    if (answer == kReceipt) return HandOff::Taken;
    return answer == kRefusal ? HandOff::Refused : HandOff::NoAnswer;
}

}  // namespace kadrello
