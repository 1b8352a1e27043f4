#include "app/StartupUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <vector>

#ifndef KADRELLO_UPDATE_HOST
#define KADRELLO_UPDATE_HOST ""
#endif
#ifndef KADRELLO_UPDATE_PORT
#define KADRELLO_UPDATE_PORT 80
#endif
#ifndef KADRELLO_UPDATE_PUBKEY
#define KADRELLO_UPDATE_PUBKEY ""
#endif
#ifndef KADRELLO_VERSION
#define KADRELLO_VERSION "0"
#endif

namespace kadrello {

UpdateConfig startupUpdateConfig() {
    UpdateConfig config;
    config.host = KADRELLO_UPDATE_HOST;
    config.port = KADRELLO_UPDATE_PORT;
    config.publicKeyHex = KADRELLO_UPDATE_PUBKEY;
    config.currentVersion = KADRELLO_VERSION;
    config.installDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    return config;
}

void runStartupUpdate() {
    TWebUpdate WebUpdate1(startupUpdateConfig());
    WebUpdate1.setUpdate(TWebUpdateMode::wuuSilent);
    const UpdateResult result = WebUpdate1.DoUpdate();
    if (!result.restartNeeded) return;

    // Nothing has been loaded or shown yet, so the process can simply become
    // the new program, with the same arguments.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    std::vector<QByteArray> args;
    for (const QString &arg : QCoreApplication::arguments()) args.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    // execv returned: the old program goes on; the new one starts next time.
}

}  // namespace kadrello
