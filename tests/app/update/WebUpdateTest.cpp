// The update check against a loopback HTTP server started by the test, with a
// key pair made by the test: the description with its per-file signatures,
// the release manifest signed as a whole, and what a tampering server does to
// either.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/update/ReleaseManifest.h"
#include "app/update/UpdateDescription.h"
#include "app/update/UpdateSettings.h"
#include "app/update/WebUpdate.h"
#include "tests/app/update/LoopbackServer.h"

namespace fs = std::filesystem;
using namespace kadrello;
using kadrello::test::LoopbackServer;

namespace {

std::string hex(const unsigned char *p, std::size_t n) { return encodeHex(p, n); }

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder.
std::set<std::string> namesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The files of a release, in the order the maker lists them: name, content.
using Files = std::vector<std::pair<std::string, std::string>>;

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

    std::vector<unsigned char> secretKey(const unsigned char *sk = nullptr) const {
        const unsigned char *key = sk ? sk : m_sk;
        return {key, key + crypto_sign_SECRETKEYBYTES};
    }

    std::string sign(const std::string &name, const std::string &version,
                     const std::string &content, const unsigned char *sk = nullptr) {
        const std::vector<unsigned char> sig =
            signUpdateFile(name, version, content, secretKey(sk));
        return hex(sig.data(), sig.size());
    }

    // Today's description of `files`: each signed on its own.
    std::string description(const std::string &version, const Files &files,
                            const unsigned char *sk = nullptr) {
        std::string text = "# test\nversion=" + version + "\n";
        for (const auto &[name, content] : files)
            text += "file=" + name + " " + sign(name, version, content, sk) + "\n";
        return text;
    }

    // The release manifest of `files`, signed as a whole.
    std::string manifest(const std::string &version, std::uint64_t counter, const Files &files,
                         const unsigned char *sk = nullptr) {
        ReleaseManifest m;
        m.version = version;
        m.counter = counter;
        for (const auto &[name, content] : files)
            m.files.push_back({name, content.size(), sha256Of(content)});
        return writeReleaseManifest(m, secretKey(sk));
    }

    // Serves the whole release: description, manifest and files under /app/.
    void serve(LoopbackServer &server, const std::string &version, std::uint64_t counter,
               const Files &files) {
        server.files["/app/Kadrello.INF"] = description(version, files);
        server.files["/app/Kadrello.manifest"] = manifest(version, counter, files);
        for (const auto &[name, content] : files) server.files["/app/" + name] = content;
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
    serve(server, "1.1.0", 1, {{"Kadrello", "new program"}});

    TWebUpdate update(config(server.port()));
    update.setUpdate(TWebUpdateMode::wuuSilent);
    const UpdateResult r = update.DoUpdate();

    EXPECT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
    EXPECT_EQ(r.refusal, UpdateRefusal::None);
    EXPECT_EQ(updateRefusalText(r), "");
    EXPECT_TRUE(r.restartNeeded);
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "new program");
    // The executable stays executable.
    EXPECT_EQ(fs::status(m_dir / "prog" / "Kadrello").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The manifest applied is kept beside the program: its counter is the
    // one to beat from now on.
    EXPECT_EQ(readFile(m_dir / "prog" / kInstalledManifestName),
              server.files["/app/Kadrello.manifest"]);
}

// Each file still carries its own signature in the description, and the
// manifest (here one that lists the content served) does not stand in for it.
TEST_F(WebUpdateTest, RefusedFilesAreNeverApplied) {
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPk, otherSk);

    struct Case {
        const char *what;
        std::string entryName;   // name in the description and the manifest
        std::string signature;   // hex
        std::string servedPath;  // where the content is served
        UpdateRefusal refusal;
    };
    const std::string content = "evil";
    const std::vector<Case> cases = {
        {"signed by another key", "Kadrello", sign("Kadrello", "1.1.0", content, otherSk),
         "/app/Kadrello", UpdateRefusal::FileSignature},
        {"signature of other content", "Kadrello", sign("Kadrello", "1.1.0", "something else"),
         "/app/Kadrello", UpdateRefusal::FileSignature},
        {"signed for an older version", "Kadrello", sign("Kadrello", "0.9.0", content),
         "/app/Kadrello", UpdateRefusal::FileSignature},
        {"signed under another name", "Kadrello", sign("libtavolix.so.0", "1.1.0", content),
         "/app/Kadrello", UpdateRefusal::FileSignature},
        {"name leaves the folder", "../outside", sign("../outside", "1.1.0", content),
         "/app/../outside", UpdateRefusal::ManifestMalformed},
        {"absolute name", "/tmp/x", sign("/tmp/x", "1.1.0", content), "/app//tmp/x",
         UpdateRefusal::ManifestMalformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        server.files["/app/Kadrello.INF"] =
            "version=1.1.0\nfile=" + c.entryName + " " + c.signature + "\n";
        server.files["/app/Kadrello.manifest"] = manifest("1.1.0", 1, {{c.entryName, content}});
        server.files[c.servedPath] = content;
        const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_EQ(r.refusal, c.refusal) << r.error;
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
    struct Case {
        const char *what;
        Files release;                               // as the maker signed it
        std::map<std::string, std::string> served;   // path -> body
        std::function<void(UpdateConfig &)> adjust;  // of the configuration
        std::function<void()> prepare;               // of the program folder
        std::string refused;                         // the start of the reason
    };
    const std::string bigLibrary(5000, 'L');
    const Files both = {{"Kadrello", "new program"}, {lib, "new library"}};
    const std::vector<Case> cases = {
        {"second file tampered",
         both,
         {{"/app/Kadrello", "new program"}, {"/app/" + lib, "new library, tampered"}},
         {},
         {},
         lib + ": http://127.0.0.1"},
        {"second file tampered, same size",
         both,
         {{"/app/Kadrello", "new program"}, {"/app/" + lib, "new LIBRARY"}},
         {},
         {},
         lib + ": hash differs from the manifest"},
        {"second file missing",
         both,
         {{"/app/Kadrello", "new program"}},
         {},
         {},
         lib + ": http://127.0.0.1"},
        {"second file too large",
         {{"Kadrello", "new program"}, {lib, bigLibrary}},
         {{"/app/Kadrello", "new program"}, {"/app/" + lib, bigLibrary}},
         [](UpdateConfig &c) { c.maxFileBytes = 4096; },
         {},
         lib + ": larger than 4096 bytes"},
        {"second name leaves the folder",
         {{"Kadrello", "new program"}, {"../outside", "evil"}},
         {{"/app/Kadrello", "new program"}, {"/app/../outside", "evil"}},
         {},
         {},
         "release manifest line 6: ../outside: not a plain file name"},
        {"a file listed twice",
         {{"Kadrello", "new program"}, {"Kadrello", "new program"}},
         {{"/app/Kadrello", "new program"}},
         {},
         {},
         "release manifest line 6: Kadrello: listed twice"},
        {"second file cannot be put in place",
         {{"Kadrello", "new program"}, {"data", "new data"}},
         {{"/app/Kadrello", "new program"}, {"/app/data", "new data"}},
         {},
         [&] { fs::create_directories(m_dir / "prog" / "data" / "inside"); },
         "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir / "prog" / "data");
        if (c.prepare) c.prepare();
        const std::set<std::string> before = namesIn(m_dir / "prog");

        LoopbackServer server;
        server.files = c.served;
        server.files["/app/Kadrello.INF"] = description("1.1.0", c.release);
        server.files["/app/Kadrello.manifest"] = manifest("1.1.0", 1, c.release);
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
        EXPECT_EQ(namesIn(m_dir / "prog"), before) << "a temporary or kept file was left behind";
    }

    // The same two files, all well: both are put in place, with the manifest,
    // and nothing else stays.
    fs::remove_all(m_dir / "prog" / "data");
    LoopbackServer server;
    serve(server, "1.1.0", 1, both);
    const UpdateResult r = TWebUpdate(config(server.port())).DoUpdate();
    EXPECT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
    EXPECT_EQ(r.applied, (std::vector<std::string>{"Kadrello", lib}));
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "new program");
    EXPECT_EQ(readFile(m_dir / "prog" / lib), "new library");
    EXPECT_EQ(namesIn(m_dir / "prog"),
              (std::set<std::string>{"Kadrello", lib, kInstalledManifestName}));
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
        serve(server, version, 9, {{"Kadrello", "other"}});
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
        // Nothing was offered: nothing to tell the user.
        EXPECT_EQ(r.refusal, UpdateRefusal::None);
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

// A server that sends more than the manifest says is cut off at the
// manifest's size, not at the bound of any file: a body without end, or one
// announced larger, ends the download at once.
TEST_F(WebUpdateTest, DownloadStopsAtTheManifestSize) {
    const std::string program(4096, 'P');
    for (const auto answer : {LoopbackServer::Answer::Endless, LoopbackServer::Answer::Whole}) {
        SCOPED_TRACE(answer == LoopbackServer::Answer::Endless ? "endless" : "announced larger");
        LoopbackServer server;
        serve(server, "1.1.0", 1, {{"Kadrello", program}});
        if (answer == LoopbackServer::Answer::Whole)
            server.files["/app/Kadrello"] = std::string(64 << 20, 'P');
        server.behaviour["/app/Kadrello"] = answer;
        const UpdateResult r = TWebUpdate(config(server.port(), 60000)).DoUpdate();
        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_EQ(r.refusal, UpdateRefusal::FileSize) << r.error;
        EXPECT_NE(r.error.find("larger than 4096 bytes"), std::string::npos) << r.error;
        // What the socket buffers took before the client stopped, no more.
        EXPECT_LT(server.bodyBytesSent(), std::size_t{32} << 20);
        EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
        EXPECT_EQ(namesIn(m_dir / "prog"), std::set<std::string>{"Kadrello"});
    }
}

// A download killed midway (the window killed during its start) leaves its
// temporary file, as large as it had grown; the next start removes it before
// it looks for updates, whatever the server says then.
TEST_F(WebUpdateTest, LeftoversOfAKilledDownloadAreRemovedAtTheNextStart) {
    const std::string program(1 << 20, 'P');
    LoopbackServer server;
    serve(server, "1.1.0", 1, {{"Kadrello", program}});
    server.behaviour["/app/Kadrello"] = LoopbackServer::Answer::Stalled;
    const fs::path leftover = m_dir / "prog" / ".Kadrello.update-000000";

    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TWebUpdate(config(server.port(), 60000)).DoUpdate();
            ::_exit(0);
        }
        // Killed once this run's half of the file has arrived.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        const auto grown = [&] {
            return server.bodyBytesSent() >= (kill + 1) * (program.size() / 2) &&
                   fs::file_size(leftover, error) >= program.size() / 2 && !error;
        };
        while (!grown() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(fs::file_size(leftover, error), program.size() / 2);
        // The killed run's file is the only one: each start cleaned the last.
        EXPECT_EQ(namesIn(m_dir / "prog"),
                  (std::set<std::string>{"Kadrello", leftover.filename().string()}));
    }

    LoopbackServer gone(/*silent=*/true);
    const UpdateResult r = TWebUpdate(config(gone.port(), 300)).DoUpdate();
    EXPECT_EQ(r.leftoversRemoved, std::vector<std::string>{leftover.filename().string()});
    EXPECT_EQ(namesIn(m_dir / "prog"), std::set<std::string>{"Kadrello"});
    EXPECT_EQ(readFile(m_dir / "prog" / "Kadrello"), "old program");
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
