// kadrello-release: the maker's tool that signs a release for the window's
// update check (see app/update/README.md).
//
//   kadrello-release keygen SECRET_KEY_FILE
//   kadrello-release publish SECRET_KEY_FILE VERSION COUNTER FOLDER FILE...

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/update/ReleaseManifest.h"
#include "app/update/UpdateDescription.h"
#include "base/AtomicFile.h"
#include "base/Paths.h"

namespace {

using namespace kadrello;

// Exit status for a wrong command line, kept apart from 1, which failed returns for every other
// error.
constexpr int kUsage = 2;

int usage() {
    std::cerr << "usage: kadrello-release keygen SECRET_KEY_FILE\n"
                 "       kadrello-release publish SECRET_KEY_FILE VERSION COUNTER FOLDER FILE...\n";
    return kUsage;
}

int failed(const std::string &what) {
    std::cerr << "kadrello-release: " << what << "\n";
    return 1;
}

// Reads in binary, so the size and hash taken from `content` match the bytes on disk. After
// opening, only a hard read error (badbit) counts as failure.
bool readWhole(const std::string &path, std::string &content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    content = all.str();
    return !in.bad();
}

// Replaces `path` with `content` in one step.
bool writeWhole(const std::string &path, const std::string &content, mode_t mode) {
    // All three steps must succeed in this order; a false from any one of them skips the rest.
    AtomicFile file(path, "tmp", mode);
    return file.ok() && file.write(content) && file.commit();
}

int keygen(const std::string &secretPath) {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    // A new file only, readable by its owner alone: a key is never overwritten.
    const int fd = ::open(secretPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed(secretPath + ": " + std::strerror(errno));
    const std::string hex = encodeHex(secretKey, sizeof secretKey) + "\n";
    // The secret bytes are wiped as soon as their hex form exists; the public key is printed,
    // never stored.
    sodium_memzero(secretKey, sizeof secretKey);
    const bool written = writeAllTo(fd, hex) && ::fsync(fd) == 0;
    // errno is kept before close, which may change it, so the message names the write or fsync
    // error.
    const int error = errno;
    ::close(fd);
    if (!written) return failed(secretPath + ": " + std::strerror(error));
    // The public key goes to standard output only after the secret key file has been written and
    // synced.
    std::cout << encodeHex(publicKey, sizeof publicKey) << "\n";
    return 0;
}

int publish(const std::string &secretPath, const std::string &version,
            const std::string &counterText, const std::string &folder,
            const std::vector<std::string> &paths) {
    // Checks the key, version and counter first. Then, for each file, it copies the file into the
    // folder, signs it for the description and records its size and hash for the manifest. The
    // description and manifest are written only after every file has gone through.
    std::string secretHex;
    std::vector<unsigned char> secretKey;
    if (!readWhole(secretPath, secretHex)) return failed(secretPath + ": cannot be read");
    // Surrounding blanks, such as the newline keygen writes, are trimmed before decoding.
    if (!decodeHex(trimBlanks(secretHex), secretKey) ||
        secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return failed(secretPath + ": not a secret key made by keygen");
    if (!isValidVersion(version)) return failed("bad version: " + version);
    ReleaseManifest manifest;
    manifest.version = version;
    try {
        std::size_t used = 0;
        manifest.counter = std::stoull(counterText, &used);
        // stoull takes "-1" and wraps it to a huge value, so a leading minus is refused.
        // Characters left after the number are refused by comparing `used` with the length. An
        // empty counter throws inside stoull before front() is reached.
        if (used != counterText.size() || counterText.front() == '-') throw std::exception();
    } catch (const std::exception &) {
        return failed("bad counter: " + counterText);
    }

    std::error_code error;
    // Existing folders are accepted; only a failure to create one stops the run.
    std::filesystem::create_directories(folder, error);
    if (error) return failed(folder + ": " + error.message());
    std::string description =
        "# Kadrello update description: each file signed on its own\nversion=" + version + "\n";
    for (const std::string &path : paths) {
        ManifestFile file;
        file.name = fileNameOf(path);
        std::string content;
        // Blanks are refused as well because the manifest's file line is split on blanks.
        if (!isSafeFileName(file.name) || file.name.find(' ') != std::string::npos)
            return failed(path + ": a file of a release needs a plain name without blanks");
        if (!readWhole(path, content)) return failed(path + ": cannot be read");
        file.size = content.size();
        file.sha256 = sha256Of(content);
        const std::vector<unsigned char> signature =
            signUpdateFile(file.name, version, content, secretKey);
        description +=
            "file=" + file.name + " " + encodeHex(signature.data(), signature.size()) + "\n";
        // Files are written as they are read. A later failure leaves the earlier copies in the
        // folder but writes neither the description nor the manifest.
        if (!writeWhole(folder + "/" + file.name, content, 0644))
            return failed(folder + "/" + file.name + ": cannot be written");
        manifest.files.push_back(std::move(file));
    }
    const std::string manifestText = writeReleaseManifest(manifest, secretKey);
    // The key is wiped once the last signature, the manifest's, has been made.
    sodium_memzero(secretKey.data(), secretKey.size());
    if (!writeWhole(folder + "/Kadrello.INF", description, 0644) ||
        !writeWhole(folder + "/Kadrello.manifest", manifestText, 0644))
        return failed(folder + ": the description or the manifest cannot be written");
    std::cout << folder << "/Kadrello.INF\n" << folder << "/Kadrello.manifest\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // sodium_init must succeed before any key is made or any message signed.
    if (sodium_init() < 0) return failed("libsodium cannot be set up");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
    // At least six arguments: the command, the key file, version, counter, folder and one or more
    // files.
    if (args.size() >= 6 && args[0] == "publish")
        return publish(args[1], args[2], args[3], args[4],
                       std::vector<std::string>(args.begin() + 5, args.end()));
    return usage();
}
