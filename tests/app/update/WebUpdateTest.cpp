// The update check against a loopback HTTP server started by the test, with a
// key pair made by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/update/UpdateDescription.h"
#include "app/update/WebUpdate.h"

namespace fs = std::filesystem;
using namespace kadrello;

namespace {

// A tiny HTTP/1.0 server on 127.0.0.1: serves `files` by path, 404 otherwise.
// In silent mode it accepts connections and never answers.
class LoopbackServer {
public:
    explicit LoopbackServer(bool silent = false) : m_silent(silent) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (int c : m_held) ::close(c);
    }
    int port() const { return m_port; }
    std::map<std::string, std::string> files;

private:
    void serve() {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            if (m_silent) {
                m_held.push_back(c);
                continue;
            }
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const auto sp1 = request.find(' ');
            const auto sp2 = request.find(' ', sp1 + 1);
            const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string response;
            if (auto it = files.find(path); it != files.end()) {
                response =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                    "\r\n\r\n" + it->second;
            } else {
                response = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    bool m_silent;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_thread;
};

std::string hex(const unsigned char *p, std::size_t n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WebUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_pk, m_sk);
        m_dir = fs::temp_directory_path() /
                ("kadrello-update-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "prog");
        std::ofstream(m_dir / "prog" / "Kadrello") << "old program";
        fs::permissions(m_dir / "prog" / "Kadrello", fs::perms(0755));
        std::ofstream(m_dir / "outside") << "untouched";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string sign(const std::string &name, const std::string &version,
                     const std::string &content, const unsigned char *sk = nullptr) {
        const unsigned char *key = sk ? sk : m_sk;
        const std::vector<unsigned char> sig = signUpdateFile(
            name, version, content, std::vector<unsigned char>(key, key + crypto_sign_SECRETKEYBYTES));
        return hex(sig.data(), sig.size());
    }

    UpdateConfig config(int port, int timeoutMs = 3000) {
        UpdateConfig c;
        c.host = "127.0.0.1";
        c.port = port;
        c.currentVersion = "1.0.0";
        c.installDir = (m_dir / "prog").string();
        c.publicKeyHex = hex(m_pk, sizeof m_pk);
        c.timeoutMs = timeoutMs;
        return c;
    }

    unsigned char m_pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_sk[crypto_sign_SECRETKEYBYTES];
    fs::path m_dir;
};

TEST_F(WebUpdateTest, NewerSignedFileIsAppliedAndAsksForRestart) {
    LoopbackServer server;
    server.files["/app/Kadrello.INF"] =
        "# test\nversion=1.1.0\nfile=Kadrello " + sign("Kadrello", "1.1.0", "new program") + "\n";
    server.files["/app/Kadrello"] = "new program";

    TWebUpdate update(config(server.port()));
    update.setUpdate(TWebUpdateMode::wuuSilent);
    const UpdateResult r = update.DoUpdate();

    EXPECT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
    EXPECT_TRUE(r.restartNeeded);
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "new program");
    // The executable stays executable.
    EXPECT_EQ(fs::status(m_dir / "prog" / "Kadrello").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

TEST_F(WebUpdateTest, RefusedFilesAreNeverApplied) {
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPk, otherSk);

    struct Case {
        const char *what;
        std::string entryName;   // name in the description
        std::string signature;   // hex
        std::string servedPath;  // where the content is served
    };
    const std::string content = "evil";
    const std::vector<Case> cases = {
        {"signed by another key", "Kadrello", sign("Kadrello", "1.1.0", content, otherSk),
         "/app/Kadrello"},
        {"signature of other content", "Kadrello", sign("Kadrello", "1.1.0", "something else"),
         "/app/Kadrello"},
        {"signed for an older version", "Kadrello", sign("Kadrello", "0.9.0", content),
         "/app/Kadrello"},
        {"signed under another name", "Kadrello", sign("libtavolix.so.0", "1.1.0", content),
         "/app/Kadrello"},
        {"name leaves the folder", "../outside", sign("../outside", "1.1.0", content),
         "/app/../outside"},
        {"absolute name", "/tmp/x", sign("/tmp/x", "1.1.0", content), "/app//tmp/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        server.files["/app/Kadrello.INF"] =
            "version=1.1.0\nfile=" + c.entryName + " " + c.signature + "\n";
        server.files[c.servedPath] = content;
        const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_TRUE(r.applied.empty());
        EXPECT_EQ(r.refused.size(), 1u);
        EXPECT_FALSE(r.restartNeeded);
        EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
        EXPECT_EQ(readFile(m_dir / "outside"), "untouched");
    }
}

// An update of two files: one that fails in any way applies neither, and
// leaves nothing behind in the program folder.
TEST_F(WebUpdateTest, OneFailingFileAppliesNone) {
    const std::string lib = "libtavolix.so.0";
    std::ofstream(m_dir / "prog" / lib) << "old library";
    const auto entry = [&](const std::string &name, const std::string &content) {
        return "file=" + name + " " + sign(name, "1.1.0", content) + "\n";
    };
    struct Case {
        const char *what;
        std::string description;                     // after the version line
        std::map<std::string, std::string> served;   // path -> body
        std::function<void(UpdateConfig &)> adjust;  // of the configuration
        std::function<void()> prepare;               // of the program folder
        std::string refused;                         // the start of the reason
    };
    const std::string bigLibrary(5000, 'L');
    const std::vector<Case> cases = {
        {"second file tampered", entry("Kadrello", "new program") + entry(lib, "new library"),
         {{"/app/Kadrello", "new program"}, {"/app/" + lib, "new library, tampered"}},
         {}, {}, lib + ": signature does not verify"},
        {"second file missing", entry("Kadrello", "new program") + entry(lib, "new library"),
         {{"/app/Kadrello", "new program"}},
         {}, {}, lib + ": http://127.0.0.1"},
        {"second file too large", entry("Kadrello", "new program") + entry(lib, bigLibrary),
         {{"/app/Kadrello", "new program"}, {"/app/" + lib, bigLibrary}},
         [](UpdateConfig &c) { c.maxFileBytes = 4096; }, {}, lib + ": http://127.0.0.1"},
        {"second name leaves the folder",
         entry("Kadrello", "new program") + entry("../outside", "evil"),
         {{"/app/Kadrello", "new program"}, {"/app/../outside", "evil"}},
         {}, {}, "../outside: name leaves the program folder"},
        {"a file listed twice", entry("Kadrello", "new program") + entry("Kadrello", "new program"),
         {{"/app/Kadrello", "new program"}},
         {}, {}, "Kadrello: listed twice"},
        {"second file cannot be put in place",
         entry("Kadrello", "new program") + entry("data", "new data"),
         {{"/app/Kadrello", "new program"}, {"/app/data", "new data"}},
         {}, [&] { fs::create_directories(m_dir / "prog" / "data" / "inside"); }, "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir / "prog" / "data");
        if (c.prepare) c.prepare();
        std::set<std::string> before;
        for (const auto &e : fs::directory_iterator(m_dir / "prog"))
            before.insert(e.path().filename().string());

        LoopbackServer server;
        server.files = c.served;
        server.files["/app/Kadrello.INF"] = "version=1.1.0\n" + c.description;
        UpdateConfig cfg = config(server.port());
        if (c.adjust) c.adjust(cfg);
        const UpdateResult r = TWebUpdate(cfg).DoUpdate();

        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_TRUE(r.applied.empty());
        EXPECT_FALSE(r.restartNeeded);
        ASSERT_EQ(r.refused.size(), 1u);
        EXPECT_EQ(r.refused[0].rfind(c.refused, 0), 0u) << r.refused[0];
        EXPECT_NE(r.error.find("nothing applied"), std::string::npos) << r.error;
        EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
        EXPECT_EQ(readFile(m_dir / "prog" / lib), "old library");
        EXPECT_EQ(readFile(m_dir / "outside"), "untouched");
        std::set<std::string> after;
        for (const auto &e : fs::directory_iterator(m_dir / "prog"))
            after.insert(e.path().filename().string());
        EXPECT_EQ(after, before) << "a temporary or kept file was left behind";
    }

    // The same two files, all well: both are put in place, nothing else stays.
    fs::remove_all(m_dir / "prog" / "data");
    LoopbackServer server;
    server.files["/app/Kadrello.INF"] =
        "version=1.1.0\n" + entry("Kadrello", "new program") + entry(lib, "new library");
    server.files["/app/Kadrello"] = "new program";
    server.files["/app/" + lib] = "new library";
    const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
    EXPECT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
    EXPECT_EQ(r.applied, (std::vector<std::string>{"Kadrello", lib}));
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "new program");
    EXPECT_EQ(readFile(m_dir / "prog" / lib), "new library");
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(m_dir / "prog"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Kadrello", lib}));
}

TEST_F(WebUpdateTest, VersionThatOverflowsIsRefusedBeforeAnyDownload) {
    LoopbackServer server;
    const std::string version = "1.18446744073709551616";  // 2^64
    server.files["/app/Kadrello.INF"] = "version=" + version + "\nfile=Kadrello " +
                                        sign("Kadrello", version, "new program") + "\n";
    server.files["/app/Kadrello"] = "new program";
    const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
    EXPECT_EQ(r.status, UpdateResult::Status::Failed);
    EXPECT_NE(r.error.find("bad version"), std::string::npos) << r.error;
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
}

TEST_F(WebUpdateTest, SameOrOlderVersionDownloadsNothing) {
    for (const char *version : {"1.0.0", "0.9.9", "1"}) {
        SCOPED_TRACE(version);
        LoopbackServer server;
        server.files["/app/Kadrello.INF"] = std::string("version=") + version + "\nfile=Kadrello " +
                                            sign("Kadrello", version, "other") + "\n";
        server.files["/app/Kadrello"] = "other";
        const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
        EXPECT_EQ(r.status, UpdateResult::Status::UpToDate);
        EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
    }
}

TEST_F(WebUpdateTest, DeadOrSilentServerEndsWithinTheBound) {
    // A port nobody listens on: take one from a server that is gone again.
    int closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    LoopbackServer silent(/*silent=*/true);

    for (int port : {closedPort, silent.port()}) {
        SCOPED_TRACE(port);
        const auto start = std::chrono::steady_clock::now();
        const UpdateResult r = TWebUpdate(config(port, 300)).DoUpdate();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_FALSE(r.error.empty());
        // The bound is 300 ms; allow generous scheduling slack, but a hang fails.
        EXPECT_LT(elapsed, std::chrono::seconds(5));
    }
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
}

TEST_F(WebUpdateTest, EmptyHostTurnsTheCheckOff) {
    UpdateConfig c = config(1);
    c.host.clear();
    EXPECT_EQ(TWebUpdate(c).DoUpdate().status, UpdateResult::Status::Disabled);
}

TEST(UpdateDescription, ParsesAndRejects) {
    UpdateDescription d;
    std::string error;
    const std::string sig(128, 'a');
    EXPECT_TRUE(parseUpdateDescription("version=2.0.1\nfile=a.so " + sig + "\n", d, error))
        << error;
    EXPECT_EQ(d.version, "2.0.1");
    ASSERT_EQ(d.files.size(), 1u);
    EXPECT_EQ(d.files[0].name, "a.so");

    EXPECT_TRUE(parseUpdateDescription("version=18446744073709551615.0", d, error)) << error;
    for (const std::string &bad :
         {std::string("file=a " + sig), std::string("version=1.x"),
          std::string("version=1\nfile=a 12"), std::string("garbage"),
          std::string("version=18446744073709551616"), std::string("version=1.99999999999999999999")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUpdateDescription(bad, d, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(UpdateDescription, ComparesVersionsNumerically) {
    EXPECT_GT(compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(compareVersions("1.0", "1"), 0);
    EXPECT_LT(compareVersions("0.9.9", "1.0.0"), 0);
    // Numbers of any length compare by value, without wrapping around.
    EXPECT_GT(compareVersions("1.100000000000000000000", "1.99999999999999999999"), 0);
    EXPECT_LT(compareVersions("18446744073709551616", "18446744073709551617"), 0);
    EXPECT_EQ(compareVersions("1.007", "1.7"), 0);
}

}  // namespace
