#pragma once
// The channel through which a later start hands its files and folders to the
// copy that runs already: a local socket beside the single-instance marker,
// in the same private per-user folder, so only the same user reaches it.
//
// The running copy listens (PathReceiver); a later start connects, sends its
// paths and waits for the receipt (handPathsToRunningCopy). The receipt is
// sent after the running copy's handler has taken the paths; a copy that is
// closing answers with a refusal instead.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace kadrello {

// The socket's path for the marker `markerName` in `markerFolder`.
QString instanceChannelPath(const std::string &markerFolder, const std::string &markerName);

class PathReceiver : public QObject {
    Q_OBJECT

public:
    // Called on this object's thread with the paths of one later start, in
    // their order (native bytes, absolute). Returns false to refuse them (the
    // copy is closing): the later start is told so and takes nothing for
    // handed over.
    using Handler = std::function<bool(const std::vector<std::string> &paths)>;

    explicit PathReceiver(Handler handler, QObject *parent = nullptr);
    ~PathReceiver() override;

    // Listens at `socketPath`. A socket file left there by a copy that died is
    // replaced: the caller holds the marker, so no other copy listens. False
    // when the socket cannot be made; later starts then cannot hand over.
    bool listen(const QString &socketPath);
    QString errorString() const;

private:
    void takeConnection();
    void readFrom(QLocalSocket *socket);

    Handler m_handler;
    QLocalServer *m_server;
};

enum class HandOff {
    Taken,     // the running copy has the paths
    Refused,   // the running copy is closing and took nothing
    NoAnswer,  // nobody listens there, or no answer came in time
};

// Sends `paths` to the copy listening at `socketPath` and waits, at most
// `timeoutMs` in all, for its answer.
HandOff handPathsToRunningCopy(const QString &socketPath, const std::vector<std::string> &paths,
                               int timeoutMs);

}  // namespace kadrello
