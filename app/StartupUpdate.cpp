#include "app/StartupUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <iostream>
#include <vector>

#include "app/update/UpdateSettings.h"
#include "app/update/WebUpdate.h"

namespace kadrello {

std::string runStartupUpdate() {
    const std::string installDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    TWebUpdate WebUpdate1(builtInUpdateConfig(installDir));
    WebUpdate1.setUpdate(TWebUpdateMode::wuuSilent);
    const UpdateResult result = WebUpdate1.DoUpdate();
    if (!result.restartNeeded) {
        std::string text = updateRefusalText(result);
        if (!text.empty()) std::cerr << "Kadrello: " << text << " [" << result.error << "]\n";
        return text;
    }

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
    return {};
}

}  // namespace kadrello
