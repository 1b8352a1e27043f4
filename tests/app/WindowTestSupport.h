#pragma once
// Shared pieces of the window tests: the application object, a private
// settings folder per test, dependencies without boxes or network, and a job
// runner that the test controls.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ErrorHandler.h"
#include "app/TfrmKadrello.h"
#include "jobs/JobRunner.h"
#include "settings/RegistryStore.h"

namespace kadrello::test {

// The one application object of the test program; errors that escape an
// event handler are collected in escapedErrors().
inline QStringList &escapedErrors() {
    static QStringList errors;
    return errors;
}

inline KadrelloApplication &app() {
    static KadrelloApplication *instance = [] {
        static int argc = 1;
        static char name[] = "window_tests";
        static char *argv[] = {name, nullptr};
        auto *a = new KadrelloApplication(argc, argv);  // lives until the process ends
        a->setErrorReporter([](const QString &text) { escapedErrors() << text; });
        return a;
    }();
    return *instance;
}

// A settings folder of the test's own: XDG_CONFIG_HOME points into a fresh
// temporary folder while the object lives.
class TempConfig {
public:
    TempConfig()
        : m_old(qgetenv("XDG_CONFIG_HOME")),
          m_hadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~TempConfig() {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_dir.path(); }
    std::string storePath() const { return defaultStorePath(); }
    void writeStore(const std::string &text) const {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Kadrello"));
        std::ofstream(storePath(), std::ios::binary) << text;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

// A job runner whose results the test sets, which can hold a sheet until the
// test lets it go, and which tells what was called, on which thread, how
// often at once, and when it was freed.
class FakeRunner : public JobRunner {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SheetCall> sheets;
        std::vector<InfoCall> infos;
        std::vector<std::string> events;              // "sheet <name>", "info <name>", "freed"
        std::map<std::string, std::int32_t> results;  // by video path; 0 when absent
        std::set<std::string> infoThrows;             // video paths whose AddInfo throws
        bool hold = false;                            // sheets wait for a permit
        int permits = 0;
        int sheetsWaiting = 0;
        int inCall = 0;
        int mostAtOnce = 0;
        bool calledOnUiThread = false;
        int freed = 0;
    };

    explicit FakeRunner(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~FakeRunner() override {
        std::lock_guard lock(m_state->mutex);
        ++m_state->freed;
        m_state->events.push_back("freed");
    }

    std::int32_t MakeSheet(const SheetCall &call) override {
        std::unique_lock lock(m_state->mutex);
        enter();
        m_state->sheets.push_back(call);
        if (m_state->hold) {
            ++m_state->sheetsWaiting;
            m_state->changed.notify_all();
            m_state->changed.wait(lock, [this] { return m_state->permits > 0; });
            --m_state->permits;
            --m_state->sheetsWaiting;
        }
        const auto it = m_state->results.find(call.videoPath);
        const std::int32_t result = it == m_state->results.end() ? 0 : it->second;
        if (result == 0) std::ofstream(call.sheetPath, std::ios::binary) << "sheet";
        m_state->events.push_back("sheet " + call.videoPath);
        leave();
        return result;
    }

    MediaOutcome AddInfo(const InfoCall &call) override {
        std::lock_guard lock(m_state->mutex);
        enter();
        m_state->infos.push_back(call);
        m_state->events.push_back("info " + call.videoPath);
        leave();
        if (m_state->infoThrows.count(call.videoPath))
            throw std::runtime_error("cannot decode the sheet");
        // The band completes the sheet: a sheet with it reads "sheet band",
        // written into the file named for it.
        if (call.resultPath.empty()) {
            std::ofstream(call.sheetPath, std::ios::binary | std::ios::app) << " band";
        } else {
            std::ifstream sheet(call.sheetPath, std::ios::binary);
            std::ofstream(call.resultPath, std::ios::binary) << sheet.rdbuf() << " band";
        }
        return {};
    }

private:
    void enter() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            m_state->calledOnUiThread = true;
        m_state->mostAtOnce = std::max(m_state->mostAtOnce, ++m_state->inCall);
    }
    void leave() {
        --m_state->inCall;
        m_state->changed.notify_all();
    }

    std::shared_ptr<FakeRunner::State> m_state;
};

// Waits (handling events) until a held sheet is waiting for its permit.
inline bool waitForHeldSheet(FakeRunner::State &state, int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [&] {
            std::lock_guard lock(state.mutex);
            return state.sheetsWaiting > 0;
        },
        timeoutMs);
}

inline void releaseSheets(FakeRunner::State &state, int count = 1) {
    std::lock_guard lock(state.mutex);
    state.permits += count;
    state.changed.notify_all();
}

// Dependencies for tests: no update check, no boxes (errors are collected),
// the given runner (or a fresh FakeRunner), opened sheets collected.
struct TestDeps {
    std::shared_ptr<FakeRunner::State> runner = std::make_shared<FakeRunner::State>();
    std::shared_ptr<QStringList> errors = std::make_shared<QStringList>();
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();
    std::shared_ptr<QStringList> order = std::make_shared<QStringList>();
    std::shared_ptr<QStringList> folders = std::make_shared<QStringList>();
    // What the file picker of "파일 추가" answers.
    std::shared_ptr<QStringList> chosenVideos = std::make_shared<QStringList>();

    WindowDeps deps() const {
        WindowDeps d = DefaultWindowDeps();
        auto order_ = order;
        auto runner_ = runner;
        auto errors_ = errors;
        auto opened_ = opened;
        d.runUpdateCheck = [order_] {
            *order_ << QStringLiteral("update");
            return std::string();
        };
        d.makeJobObject = [order_, runner_]() -> std::unique_ptr<JobRunner> {
            *order_ << QStringLiteral("job");
            return std::make_unique<FakeRunner>(runner_);
        };
        d.makeStore = [order_]() -> std::unique_ptr<RegistryStore> {
            *order_ << QStringLiteral("store");
            return std::make_unique<FileRegistry>(defaultStorePath());
        };
        d.reportError = [errors_](const QString &text) { *errors_ << text; };
        d.executeConfigDialog = [](QWidget *, JobSettings &) { return false; };
        d.openSheet = [opened_](const QString &path) {
            *opened_ << path;
            return true;
        };
        d.chooseFolder = [](QWidget *, const QString &) { return QString(); };
        auto folders_ = folders;
        d.openFolder = [folders_](const QString &folder) {
            *folders_ << folder;
            return true;
        };
        d.chooseVideos = [chosen = chosenVideos](QWidget *) { return *chosen; };
        d.chooseVideoFolder = [](QWidget *) { return QString(); };
        return d;
    }
};

template <typename T>
T *child(const QObject *window, const char *name) {
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found) throw std::runtime_error(std::string("no child named ") + name);
    return found;
}

}  // namespace kadrello::test
