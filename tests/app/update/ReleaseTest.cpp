// Releases end to end: keys and releases made by the maker's tool
// (kadrello-release), the check configured as the window configures it (the
// build's settings and, in a build that allows it, the environment pointing it
// at a local server), and what a tampering server may serve in place of a
// good release. Every release refused leaves the installed program as it was.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/update/ReleaseManifest.h"
#include "app/update/UpdateDescription.h"
#include "app/update/UpdateSettings.h"
#include "app/update/WebUpdate.h"
#include "tests/app/update/LoopbackServer.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace kadrello;
using kadrello::test::LoopbackServer;
using kadrello::test::TempDir;

namespace {

using kadrello::test::Ran;

// Builds one shell command from the release tool's path and each argument, every piece quoted on
// its own, so paths with spaces or shell characters reach the tool as single arguments; its exit
// status and output come back in Ran.
Ran runTool(const std::vector<std::string> &args) {
    std::string command = kadrello::test::shellQuoted(KADRELLO_RELEASE_TOOL);
    for (const std::string &arg : args) command += " " + kadrello::test::shellQuoted(arg);
    return kadrello::test::runShell(command);
}

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opens the file in binary mode and truncates it, so the content is written byte for byte and
// replaces any older file at that path.
void writeFile(const fs::path &p, const std::string &content) {
    std::ofstream(p, std::ios::binary) << content;
}

// Collects only the entries' last path components, so the result compares against plain file
// names; a missing folder makes directory_iterator throw.
std::set<std::string> namesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // The old value is copied before setenv, because a pointer returned by getenv may not stay
    // valid once the environment changes.
    EnvVar(const char *name, const std::string &value) : m_name(name) {
        if (const char *old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the value found at construction, or removes the variable if there was none, so a
    // test leaves the environment as it found it.
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Copying is deleted because two copies would each restore the old value, and the second
    // restore would undo the first.
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    // Kept as a pointer, not copied, so the name passed in must outlive this object.
    const char *m_name;
    std::optional<std::string> m_old;
};

// A key pair made by the tool: the secret key's file and the public key.
struct Keys {
    std::string secretFile;
    std::string publicHex;
};

// Runs the tool's keygen into "<dir>/<name>.key" and takes the public key's hex from what the tool
// prints; a failing keygen is reported but still returns the keys.
Keys makeKeys(const TempDir &dir, const std::string &name) {
    Keys keys{dir.path() + "/" + name + ".key", {}};
    const Ran made = runTool({"keygen", keys.secretFile});
    EXPECT_EQ(made.status, 0);
    keys.publicHex = std::string(trimBlanks(made.out));
    return keys;
}

// The release that the tool publishes from `files` (name -> content), as a
// server serves it under /app/.
std::map<std::string, std::string> publish(const TempDir &dir, const Keys &keys,
                                           const std::string &version, int counter,
                                           const std::map<std::string, std::string> &files) {
    // Working folders are named from the version and counter, e.g. version "2.0.0" and counter 7
    // give src-2.0.0-7 and rel-2.0.0-7 inside the temp dir.
    const std::string source = dir.path() + "/src-" + version + "-" + std::to_string(counter);
    const std::string release = dir.path() + "/rel-" + version + "-" + std::to_string(counter);
    fs::create_directories(source);
    // The tool's arguments in order: publish, secret key file, version, counter, output folder,
    // then each source file's path.
    std::vector<std::string> args{"publish", keys.secretFile, version, std::to_string(counter),
                                  release};
    // A std::map visits the files sorted by name, so the tool always receives them in that order.
    for (const auto &[name, content] : files) {
        writeFile(source + "/" + name, content);
        args.push_back(source + "/" + name);
    }
    const Ran published = runTool(args);
    EXPECT_EQ(published.status, 0) << published.out;
    std::map<std::string, std::string> served;
    // Each file the tool left in the release folder is served under "/app/". For two input files
    // this gives four paths: the two files, Kadrello.INF and Kadrello.manifest.
    for (const std::string &name : namesIn(release))
        served["/app/" + name] = readFile(release + "/" + name);
    return served;
}

TEST(ReleaseTool, MakesAPrivateKeyAndNeverOverwritesOne) {
    TempDir dir;
    const Keys keys = makeKeys(dir, "maker");
    std::vector<unsigned char> publicKey;
    ASSERT_TRUE(decodeHex(keys.publicHex, publicKey));
    EXPECT_EQ(publicKey.size(), crypto_sign_PUBLICKEYBYTES);
    struct stat st {};
    ASSERT_EQ(::stat(keys.secretFile.c_str(), &st), 0);
    // The secret key file must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string secret = readFile(keys.secretFile);
    // A second keygen at the same path must fail and leave the key's bytes as they were.
    EXPECT_NE(runTool({"keygen", keys.secretFile}).status, 0);
    EXPECT_EQ(readFile(keys.secretFile), secret);
    // sign with no further arguments must end with status 2, distinct from the generic nonzero
    // failure of keygen above.
    EXPECT_EQ(runTool({"sign"}).status, 2);
}

// The release the tool publishes is read back as the check reads it: today's
// description with each file's signature, and the manifest that names every
// file with its size and hash under the tool's key.
TEST(ReleaseTool, PublishesTheDescriptionAndTheManifestOfAllFiles) {
    // sodium_init returns 1 when already initialised and -1 on failure, so any value of 0 or more
    // lets the test go on.
    ASSERT_GE(sodium_init(), 0);
    TempDir dir;
    const Keys keys = makeKeys(dir, "maker");
    const std::map<std::string, std::string> files{{"Kadrello", "program"},
                                                   {"libtavolix.so.0", "library"}};
    const auto served = publish(dir, keys, "2.0.0", 7, files);
    EXPECT_EQ(served.size(), 4u);

    UpdateDescription description;
    std::string error;
    ASSERT_TRUE(parseUpdateDescription(served.at("/app/Kadrello.INF"), description, error))
        << error;
    EXPECT_EQ(description.version, "2.0.0");
    std::vector<unsigned char> publicKey;
    ASSERT_TRUE(decodeHex(keys.publicHex, publicKey));
    ASSERT_EQ(description.files.size(), 2u);
    // Each signature from the description is checked against the original content under the
    // published version and the tool's public key.
    for (const UpdateFile &file : description.files)
        EXPECT_TRUE(verifyUpdateFile(file, "2.0.0", files.at(file.name), publicKey)) << file.name;

    ReleaseManifest manifest;
    ASSERT_EQ(readReleaseManifest(served.at("/app/Kadrello.manifest"), publicKey, manifest, error),
              ManifestCheck::Ok)
        << error;
    EXPECT_EQ(manifest.version, "2.0.0");
    EXPECT_EQ(manifest.counter, 7u);
    ASSERT_EQ(manifest.files.size(), 2u);
    for (const ManifestFile &file : manifest.files) {
        EXPECT_EQ(file.size, files.at(file.name).size());
        EXPECT_EQ(file.sha256, sha256Of(files.at(file.name)));
        EXPECT_EQ(served.at("/app/" + file.name), files.at(file.name));
    }
}

// Only the text exactly as signed is read; anything changed, added or left
// unsigned is refused before a line of it is taken.
TEST(ReleaseManifest, IsReadOnlyAsSignedAsAWhole) {
    ASSERT_GE(sodium_init(), 0);
    std::vector<unsigned char> pk(crypto_sign_PUBLICKEYBYTES), sk(crypto_sign_SECRETKEYBYTES);
    std::vector<unsigned char> otherPk(crypto_sign_PUBLICKEYBYTES);
    std::vector<unsigned char> otherSk(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(pk.data(), sk.data());
    crypto_sign_keypair(otherPk.data(), otherSk.data());
    // Version "1.2.0", counter 7 and one file "Kadrello" of 3 bytes, the size of "abc", with that
    // content's SHA-256.
    ReleaseManifest release{"1.2.0", 7, {{"Kadrello", 3, sha256Of("abc")}}};
    const std::string good = writeReleaseManifest(release, sk);
    // The offset where the signature line starts: everything before it is the signed body, so the
    // cases below cut and splice around it.
    const std::size_t signatureLine = good.find("signature=");

    // A body signed properly, but not a manifest this program reads.
    const auto signedBody = [&](const std::string &body) {
        // The domain text is put in front of the body before signing. The reader accepts the
        // signature only over the same bytes, which lets these bodies get past the signature and
        // be judged on their content.
        const std::string message = std::string(kManifestDomain) + body;
        std::vector<unsigned char> sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr,
                             reinterpret_cast<const unsigned char *>(message.data()),
                             message.size(), sk.data());
        return body + "signature=" + encodeHex(sig.data(), sig.size()) + "\n";
    };
    // A 32-byte SHA-256 as 64 hex characters, the form a file line carries.
    const std::string hash = encodeHex(sha256Of("abc").data(), 32);
    struct Case {
        const char *what;
        std::string text;
        ManifestCheck check;
    };
    std::string counterChanged = good;
    // "counter=7" and "counter=8" are both 9 characters, so only the number changes while the old
    // signature stays in place.
    counterChanged.replace(good.find("counter=7"), 9, "counter=8");
    // Expected outcomes: a well-formed signature over changed text gives BadSignature; no
    // signature, a short one, or text after it gives Unsigned; text that is validly signed but
    // breaks a content rule gives Malformed. 18446744073709551616 is 2^64, one past the largest
    // 64-bit counter.
    const std::vector<Case> cases = {
        {"as made", good, ManifestCheck::Ok},
        {"a line left out", good.substr(0, good.find("file=")) + good.substr(signatureLine),
         ManifestCheck::BadSignature},
        {"the counter changed", counterChanged, ManifestCheck::BadSignature},
        {"signed by another key", writeReleaseManifest(release, otherSk),
         ManifestCheck::BadSignature},
        {"a line after the signature", good + "file=evil 1 " + hash + "\n",
         ManifestCheck::Unsigned},
        {"no signature", good.substr(0, signatureLine), ManifestCheck::Unsigned},
        {"a short signature", good.substr(0, signatureLine) + "signature=abcd\n",
         ManifestCheck::Unsigned},
        {"no counter", signedBody("format=1\nversion=1.2.0\nfile=Kadrello 3 " + hash + "\n"),
         ManifestCheck::Malformed},
        {"no file", signedBody("format=1\nversion=1.2.0\ncounter=7\n"), ManifestCheck::Malformed},
        {"an unknown format",
         signedBody("format=2\nversion=1.2.0\ncounter=7\nfile=a 3 " + hash + "\n"),
         ManifestCheck::Malformed},
        {"a counter past 64 bits",
         signedBody("format=1\nversion=1\ncounter=18446744073709551616\nfile=a 3 " + hash + "\n"),
         ManifestCheck::Malformed},
        {"a short hash", signedBody("format=1\nversion=1\ncounter=1\nfile=a 3 abcd\n"),
         ManifestCheck::Malformed},
        {"a name with a folder",
         signedBody("format=1\nversion=1\ncounter=1\nfile=../a 3 " + hash + "\n"),
         ManifestCheck::Malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseManifest read;
        std::string error;
        EXPECT_EQ(readReleaseManifest(c.text, pk, read, error), c.check) << error;
        // Only an accepted manifest fills the output; every refused case must leave its file list
        // empty.
        if (c.check == ManifestCheck::Ok) {
            EXPECT_EQ(read.version, "1.2.0");
            EXPECT_EQ(read.counter, 7u);
            ASSERT_EQ(read.files.size(), 1u);
            EXPECT_EQ(read.files[0].name, "Kadrello");
            EXPECT_EQ(read.files[0].size, 3u);
            EXPECT_EQ(read.files[0].sha256, sha256Of("abc"));
        } else {
            EXPECT_TRUE(read.files.empty());
        }
    }
}

TEST(UpdateSettings, EnvironmentPointsTheCheckOnlyWhereTheBuildAllowsIt) {
    // 64 hex characters, the length of a 32-byte public key in hex.
    const std::string key(64, 'a');
    EnvVar url(kUpdateUrlVariable, "http://127.0.0.1:8123/rel/Kadrello.INF");
    EnvVar pubkey(kUpdateKeyVariable, key);
    const UpdateConfig config = builtInUpdateConfig("/opt/kadrello");
    EXPECT_EQ(config.installDir, "/opt/kadrello");
    EXPECT_EQ(config.currentVersion, KADRELLO_VERSION);
    // Whether the environment is read depends on the build. When it is, the host, port and paths
    // come from the URL, and the manifest path is the description path with Kadrello.INF replaced
    // by Kadrello.manifest.
    if (updateEnvironmentHonoured()) {
        EXPECT_EQ(config.host, "127.0.0.1");
        EXPECT_EQ(config.port, 8123);
        EXPECT_EQ(config.descriptionPath, "/rel/Kadrello.INF");
        EXPECT_EQ(config.manifestPath, "/rel/Kadrello.manifest");
        EXPECT_EQ(config.publicKeyHex, key);
    } else {
        // When it is not, the host is the default one and the key from the environment is ignored.
        EXPECT_EQ(config.host, UpdateConfig{}.host);
        EXPECT_NE(config.publicKeyHex, key);
    }

    UpdateConfig parsed;
    // Rejected in turn: https, no path, empty host, empty port, a port above 65535, a path with no
    // file name, and a scheme other than http.
    for (const char *bad : {"https://h/x", "http://h", "http:///x", "http://h:/x",
                            "http://h:99999/x", "http://h/", "ftp://h/x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(setUpdateAddress(parsed, bad));
        // A refused address leaves the host as it was, here empty.
        EXPECT_EQ(parsed.host, "");
    }
    ASSERT_TRUE(setUpdateAddress(parsed, "http://updates.example/app/Kadrello.INF"));
    // With no port in the URL, 80 is used.
    EXPECT_EQ(parsed.port, 80);
    EXPECT_EQ(parsed.manifestPath, "/app/Kadrello.manifest");
}

class ReleaseEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        // GTEST_SKIP inside SetUp skips the whole test body, since every start depends on the
        // environment pointing the check at the loopback server.
        if (!updateEnvironmentHonoured())
            GTEST_SKIP() << "this build does not read " << kUpdateUrlVariable
                         << " (configured with KADRELLO_UPDATE_ENV=OFF)";
        fs::create_directories(program());
    }

    fs::path program() const { return fs::path(m_dir.path()) / "prog"; }

    // One start's check, configured as the window configures it, against
    // `server`.
    UpdateResult start(const LoopbackServer &server, const Keys &keys) {
        // builtInUpdateConfig reads both variables while they are set, and they are restored as
        // soon as start returns.
        const EnvVar url(kUpdateUrlVariable,
                         "http://127.0.0.1:" + std::to_string(server.port()) + "/app/Kadrello.INF");
        const EnvVar pubkey(kUpdateKeyVariable, keys.publicHex);
        UpdateConfig config = builtInUpdateConfig(program().string());
        config.timeoutMs = 20000;
        // A fresh TWebUpdate for each call, as each program start makes one.
        return TWebUpdate(config).DoUpdate();
    }

    TempDir m_dir;
};

// Counters in use: the installed release A has 5, next has 6, older has 3, and nextLowCounter has
// next's version with counter 4. nextByStranger carries next's version and counter but is signed
// by another key.
TEST_F(ReleaseEndToEnd, EveryTamperedReleaseIsRefusedAndTheProgramStaysAsItWas) {
    const Keys maker = makeKeys(m_dir, "maker");
    const Keys stranger = makeKeys(m_dir, "stranger");
    const std::string lib = "libtavolix.so.0";
    writeFile(program() / "Kadrello", "program 0");
    writeFile(program() / lib, "library 0");

    // Releases far above the build's own version and counter.
    const auto older =
        publish(m_dir, maker, "900.0.5", 3, {{"Kadrello", "program C"}, {lib, "library C"}});
    const auto applied =
        publish(m_dir, maker, "900.1.0", 5, {{"Kadrello", "program A"}, {lib, "library A"}});
    const std::map<std::string, std::string> nextFiles{{"Kadrello", "program B"},
                                                       {lib, "library B"}};
    const auto next = publish(m_dir, maker, "900.2.0", 6, nextFiles);
    const auto nextLowCounter = publish(m_dir, maker, "900.2.0", 4, nextFiles);
    const auto nextByStranger = publish(m_dir, stranger, "900.2.0", 6, nextFiles);

    {
        // The scope ends this server before the refused cases start their own.
        LoopbackServer server;
        server.files = applied;
        const UpdateResult r = start(server, maker);
        ASSERT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
        EXPECT_TRUE(r.restartNeeded);
    }
    // After the first apply, the folder holds both files and the installed manifest. Every later
    // check compares against this set to catch leftover temporaries.
    const std::set<std::string> installed = namesIn(program());
    EXPECT_EQ(installed, (std::set<std::string>{"Kadrello", lib, kInstalledManifestName}));
    const auto expectReleaseA = [&] {
        EXPECT_EQ(readFile(program() / "Kadrello"), "program A");
        EXPECT_EQ(readFile(program() / lib), "library A");
        EXPECT_EQ(readFile(program() / kInstalledManifestName),
                  applied.at("/app/Kadrello.manifest"));
        EXPECT_EQ(namesIn(program()), installed) << "a temporary file was left behind";
    };

    using Answer = LoopbackServer::Answer;
    struct Case {
        const char *what;
        std::function<void(LoopbackServer &)> serve;
        UpdateRefusal refusal;
    };
    // as copies the whole served release into each case's closure.
    const auto as = [](const std::map<std::string, std::string> &files) {
        return [files](LoopbackServer &s) { s.files = files; };
    };
    // changed starts each case from next and applies one edit. next is captured by reference and
    // outlives the cases.
    const auto changed = [&](std::function<void(std::map<std::string, std::string> &)> change) {
        return [&next, change](LoopbackServer &s) {
            s.files = next;
            change(s.files);
        };
    };
    const std::vector<Case> cases = {
        {"one file left out of the description", changed([&](auto &files) {
             std::string &text = files["/app/Kadrello.INF"];
             const std::size_t line = text.find("file=" + lib);
             // Erases from the start of the lib's "file=" line through its newline: the newline's
             // position + 1 - start gives the line's full length.
             text.erase(line, text.find('\n', line) + 1 - line);
         }),
         UpdateRefusal::FileList},
        {"one file not served", changed([&](auto &files) { files.erase("/app/" + lib); }),
         UpdateRefusal::FileMissing},
        {"an older counter", as(nextLowCounter), UpdateRefusal::NotNewer},
        {"a replayed manifest", as(older), UpdateRefusal::NotNewer},
        {"a replayed manifest under a newer description", changed([&](auto &files) {
             // The manifest from the older release keeps its valid signature but names 900.0.5,
             // while the description names 900.2.0, so the two versions disagree.
             files["/app/Kadrello.manifest"] = older.at("/app/Kadrello.manifest");
         }),
         UpdateRefusal::VersionMismatch},
        {"a changed size", changed([&](auto &files) { files["/app/" + lib] += "!"; }),
         UpdateRefusal::FileSize},
        {"a changed byte", changed([&](auto &files) { files["/app/" + lib][0] ^= 1; }),
         UpdateRefusal::FileContent},
        {"a bad signature", changed([&](auto &files) {
             std::string &text = files["/app/Kadrello.manifest"];
             // Same-length edit of the signed counter, 6 to 9, so the text no longer matches its
             // signature.
             text.replace(text.find("counter=6"), 9, "counter=9");
         }),
         UpdateRefusal::ManifestSignature},
        {"signed by another key", as(nextByStranger), UpdateRefusal::ManifestSignature},
        {"a truncated body",
         [&](LoopbackServer &s) {
             s.files = next;
             // The content map is whole, but this path is answered with a Truncated body; the
             // check reports it as FileMissing.
             s.behaviour["/app/" + lib] = Answer::Truncated;
         },
         UpdateRefusal::FileMissing},
        {"no manifest", changed([&](auto &files) { files.erase("/app/Kadrello.manifest"); }),
         UpdateRefusal::NoManifest},
        {"an unsigned manifest", changed([&](auto &files) {
             std::string &text = files["/app/Kadrello.manifest"];
             // Cutting from "signature=" to the end leaves the body without any signature line.
             text.erase(text.find("signature="));
         }),
         UpdateRefusal::ManifestUnsigned},
    };
    // Each case gets a new server, while the program folder is the one release A left, so any case
    // that changed it would also fail every later check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        c.serve(server);
        const UpdateResult r = start(server, maker);
        EXPECT_EQ(r.status, UpdateResult::Status::Failed);
        EXPECT_EQ(r.refusal, c.refusal) << r.error;
        EXPECT_TRUE(r.applied.empty());
        EXPECT_FALSE(r.restartNeeded);
        const std::string text = updateRefusalText(r);
        // rfind with position 0 matches only at the start, so the refusal text must begin with the
        // fixed prefix and also contain the fixed closing sentence.
        EXPECT_EQ(text.rfind("업데이트를 적용하지 않았습니다: ", 0), 0u) << text;
        EXPECT_NE(text.find("설치된 프로그램은 그대로입니다."), std::string::npos) << text;
        expectReleaseA();
    }

    // The release in place, served again: nothing to do, nothing to say.
    {
        LoopbackServer server;
        server.files = applied;
        // Release A served again has the installed version and counter, so nothing is downloaded
        // and the refusal text is empty.
        const UpdateResult r = start(server, maker);
        EXPECT_EQ(r.status, UpdateResult::Status::UpToDate) << r.error;
        EXPECT_EQ(updateRefusalText(r), "");
        expectReleaseA();
    }
    // The next release whole: applied, and its manifest kept.
    LoopbackServer server;
    server.files = next;
    const UpdateResult r = start(server, maker);
    ASSERT_EQ(r.status, UpdateResult::Status::Applied) << r.error;
    EXPECT_EQ(readFile(program() / "Kadrello"), "program B");
    EXPECT_EQ(readFile(program() / lib), "library B");
    // The installed manifest now holds next's, so counter 6 is the one later starts must beat.
    EXPECT_EQ(readFile(program() / kInstalledManifestName), next.at("/app/Kadrello.manifest"));
    // Same names as after the first apply: the new files replaced the old ones and no temporaries
    // were left.
    EXPECT_EQ(namesIn(program()), installed);
}

}  // namespace
