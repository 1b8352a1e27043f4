#include "settings/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace kadrello {

namespace {

struct Value {
    bool isText = false;
    std::uint32_t number = 0;
    std::string text;
};

struct Entry {
    std::string name;
    Value value;
};

// Registry names match without regard to (ASCII) case: they are found by
// their lower-case form.
std::string folded(std::string_view name) { return asciiLowered(name); }

// One key with its values in their order, each found through an index so
// that reading a file costs the same per line however many lines it has.
struct Key {
    std::string path;
    std::vector<Entry> values;
    std::unordered_map<std::string, std::size_t> valueOf;  // folded name -> index

    Entry *find(std::string_view name) {
        const auto it = valueOf.find(folded(name));
        return it == valueOf.end() ? nullptr : &values[it->second];
    }
    // Replaces the value of `name` (keeping the spelling stored first) or appends it.
    void set(const std::string &name, Value value) {
        const auto [it, added] = valueOf.try_emplace(folded(name), values.size());
        if (added)
            values.push_back(Entry{name, std::move(value)});
        else
            values[it->second].value = std::move(value);
    }
};

struct Keys {
    std::vector<Key> list;
    std::unordered_map<std::string, std::size_t> keyOf;  // folded path -> index

    // The index of the key `path`, or list.size() when there is none.
    std::size_t find(std::string_view path) const {
        const auto it = keyOf.find(folded(path));
        return it == keyOf.end() ? list.size() : it->second;
    }
    // The index of the key `path`, added when there is none.
    std::size_t add(std::string_view path) {
        const auto [it, added] = keyOf.try_emplace(folded(path), list.size());
        if (added) list.push_back(Key{std::string(path), {}, {}});
        return it->second;
    }
    void clear() {
        list.clear();
        keyOf.clear();
    }
};

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string errnoText(int err) { return std::strerror(err); }

// --- Text form -------------------------------------------------------------

constexpr std::string_view kFileComment =
    "; Kadrello settings (UTF-8). Kadrello rewrites this file on every change.\n";

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string serialize(const Keys &keys) {
    std::string out(kFileComment);
    for (const Key &key : keys.list) {
        out += "\n[" + key.path + "]\n";
        for (const Entry &entry : key.values) {
            out += "\"" + escape(entry.name) + "\"=";
            if (entry.value.isText) {
                out += "\"" + escape(entry.value.text) + "\"\n";
            } else {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x",
                              static_cast<unsigned>(entry.value.number));
                out += digits;
                out += '\n';
            }
        }
    }
    return out;
}

struct ParseError {
    int line;
    std::string reason;
};

// Reads a quoted text starting at `pos` (at the opening quote); leaves `pos`
// after the closing quote.
std::string readQuoted(std::string_view line, std::size_t &pos, int lineNo) {
    std::string out;
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) break;
        const char e = line[pos++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default:
            throw ParseError{lineNo, std::string("알 수 없는 이스케이프 '\\") + e + "'가 있습니다"};
        }
    }
    throw ParseError{lineNo, "닫는 따옴표가 없습니다"};
}

std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    return pos;
}

Keys parse(std::string_view content) {
    Keys keys;
    Key *current = nullptr;
    bool seenContent = false;
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    int lineNo = 0;
    while (!content.empty()) {
        ++lineNo;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t pos = skipBlanks(line, 0);
        std::size_t last = line.size();
        while (last > pos && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
        const std::string_view body = line.substr(pos, last - pos);
        if (body.empty() || body.front() == ';') continue;
        const bool first = !seenContent;
        seenContent = true;
        if (first && (body == "Windows Registry Editor Version 5.00" || body == "REGEDIT4"))
            continue;

        if (body.front() == '[') {
            if (body.back() != ']' || body.size() < 2)
                throw ParseError{lineNo, "키 줄이 ']'로 끝나지 않습니다"};
            const std::string_view path = body.substr(1, body.size() - 2);
            if (path.empty()) throw ParseError{lineNo, "키 이름이 비어 있습니다"};
            current = &keys.list[keys.add(path)];
            continue;
        }
        if (body.front() != '"') throw ParseError{lineNo, "알아볼 수 없는 줄입니다"};
        if (!current) throw ParseError{lineNo, "[키] 줄보다 값이 먼저 나옵니다"};

        std::size_t at = 0;
        const std::string name = readQuoted(body, at, lineNo);
        at = skipBlanks(body, at);
        if (at >= body.size() || body[at] != '=')
            throw ParseError{lineNo, "값 이름 뒤에 '='가 없습니다"};
        at = skipBlanks(body, at + 1);

        Value value;
        const std::string_view rest = body.substr(at);
        if (!rest.empty() && rest.front() == '"') {
            std::size_t textEnd = 0;
            value.isText = true;
            value.text = readQuoted(rest, textEnd, lineNo);
            if (textEnd != rest.size())
                throw ParseError{lineNo, "닫는 따옴표 뒤에 다른 글자가 있습니다"};
        } else if (rest.substr(0, 6) == "dword:") {
            const std::string_view digits = rest.substr(6);
            if (digits.empty() || digits.size() > 8)
                throw ParseError{lineNo, "dword 값은 16진수 1~8자리여야 합니다"};
            std::uint32_t number = 0;
            for (char c : digits) {
                const int d = hexDigitValue(c);
                if (d < 0) throw ParseError{lineNo, "dword 값은 16진수 1~8자리여야 합니다"};
                number = number * 16 + static_cast<std::uint32_t>(d);
            }
            value.number = number;
        } else {
            throw ParseError{lineNo, "지원하지 않는 값 형식입니다 (dword:XXXXXXXX 또는 \"글\")"};
        }

        // A repeated name replaces the earlier value, as an import would.
        current->set(name, std::move(value));
    }
    return keys;
}

// --- Files -------------------------------------------------------------------

// Creates `folder` and its missing parents (mode 0700, as for a user's
// configuration folder). False with errno set when it cannot.
bool makeFolders(const std::string &folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const std::string parent = folderOfPath(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
}

// The largest store that is read. Kadrello writes about a kilobyte; anything
// near this bound is not a settings file of its own.
constexpr std::size_t kMaxStoreBytes = 1024 * 1024;

struct LoadFailure {
    std::string detail;  // what went wrong, with the line where there is one
    // Not a regular file, or too large: not read, and never replaced by a save.
    bool refused = false;
};

std::string fileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "장치 파일";
    if (S_ISSOCK(mode)) return "소켓";
    if (S_ISDIR(mode)) return "폴더";
    return "특수 파일";
}

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

LoadFailure notRegular(mode_t mode) {
    return LoadFailure{"일반 파일이 아닙니다 (" + fileKind(mode) + ")", true};
}

LoadFailure tooLarge(std::uintmax_t size) {
    return LoadFailure{"파일이 너무 큽니다: " + std::to_string(size) + "바이트, 최대 " +
                           std::to_string(kMaxStoreBytes) + "바이트",
                       true};
}

// Reads and parses the store. False when the file does not exist. Only a
// regular file (also through a link) of at most kMaxStoreBytes is read: a
// FIFO would block the start and a device could be read without end, so
// anything else is not even opened. The open does not wait for a FIFO that
// took the file's place in the meantime, and the read stops past the bound.
bool loadFile(const std::string &path, Keys &keys) {
    keys.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw LoadFailure{errnoText(errno)};
    }
    if (!S_ISREG(st.st_mode)) throw notRegular(st.st_mode);
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxStoreBytes) throw tooLarge(st.st_size);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw LoadFailure{errnoText(errno)};
    }
    const FdCloser closer(fd);
    if (::fstat(fd, &st) != 0) throw LoadFailure{errnoText(errno)};
    if (!S_ISREG(st.st_mode)) throw notRegular(st.st_mode);

    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw LoadFailure{errnoText(errno)};
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxStoreBytes) throw tooLarge(content.size());  // it grew
    }
    try {
        keys = parse(content);
    } catch (const ParseError &e) {
        throw LoadFailure{std::to_string(e.line) + "번째 줄: " + e.reason};
    }
    return true;
}

std::string loadErrorMessage(const std::string &path, const LoadFailure &failure) {
    if (failure.refused)
        return "설정 파일 '" + path + "'을(를) 읽지 않았습니다 (" + failure.detail +
               "). 모든 설정에 기본값을 씁니다. 이 파일은 그대로 두며, 그것이 그 자리에 있는 "
               "동안에는 설정을 저장하지 않습니다.";
    return "설정 파일 '" + path + "'을(를) 읽을 수 없습니다 (" + failure.detail +
           "). 모든 설정에 기본값을 씁니다. 이 파일은 지우지 않으며, 다음 저장 때 '" + path +
           ".bad-<날짜>-<시각>'(으)로 이름을 바꾸어 보관합니다.";
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Keeps the unreadable store under a new name before it is replaced. A hard
// link keeps the store in place until the rename replaces it; where links are
// not possible the file is renamed. False with errno set on failure.
bool keepBadCopy(const std::string &path) {
    const std::string base = path + ".bad-" + timeStamp();
    for (int n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), target.c_str()) == 0) return true;
        if (errno == ENOENT) return true;  // gone in the meantime: nothing to keep
        if (errno == EEXIST) continue;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        return ::rename(path.c_str(), target.c_str()) == 0 || errno == ENOENT;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

struct FileRegistry::Impl {
    Keys keys;
    std::size_t current = 0;
    bool open = false;
    bool writable = false;
    bool replaceBadFile = false;
    int tmpFd = -1;
    std::string tmpPath;
    // Set by KeepAsideBeforeNextSave; outlives the keys, cleared by a save.
    bool keepAsideBeforeSave = false;

    Key *currentKey() { return open ? &keys.list[current] : nullptr; }

    void discardTemp() {
        if (tmpFd >= 0) ::close(tmpFd);
        if (!tmpPath.empty()) ::unlink(tmpPath.c_str());
        tmpFd = -1;
        tmpPath.clear();
    }

    void reset() {
        discardTemp();
        keys.clear();
        current = 0;
        open = false;
        writable = false;
        replaceBadFile = false;
    }
};

FileRegistry::FileRegistry(std::string path) : m_path(std::move(path)), m_impl(new Impl) {}

FileRegistry::~FileRegistry() {
    m_impl->reset();
    delete m_impl;
}

bool FileRegistry::OpenKeyReadOnly(const std::string &key) {
    CloseKey();
    try {
        if (!loadFile(m_path, m_impl->keys)) return false;
    } catch (const LoadFailure &failure) {
        m_impl->reset();
        throw RegistryError(loadErrorMessage(m_path, failure));
    }
    const std::size_t found = m_impl->keys.find(key);
    if (found == m_impl->keys.list.size()) {
        m_impl->reset();
        return false;
    }
    m_impl->current = found;
    m_impl->open = true;
    return true;
}

bool FileRegistry::OpenKey(const std::string &key, bool canCreate) {
    CloseKey();
    Impl &impl = *m_impl;
    try {
        loadFile(m_path, impl.keys);
    } catch (const LoadFailure &failure) {
        impl.reset();
        // What is not a settings file is not ours to move or replace.
        if (failure.refused)
            throw RegistryError("설정을 저장하지 않았습니다: '" + m_path + "'은(는) " +
                                failure.detail +
                                ". 이 파일은 그대로 둡니다; 옮기거나 지우면 다음 변경 때 "
                                "저장합니다.");
        // The unreadable file is kept aside when this save replaces it.
        impl.replaceBadFile = true;
    }
    if (impl.keepAsideBeforeSave) impl.replaceBadFile = true;
    std::size_t found = impl.keys.find(key);
    const bool exists = found != impl.keys.list.size();
    if (!exists && !canCreate) {
        impl.reset();
        return false;
    }
    const bool validPath = !key.empty() && key.find_first_of("\r\n") == std::string::npos;
    std::string tmpPath;
    int fd = -1;
    if (validPath && makeFolders(folderOfPath(m_path))) fd = createTempFile(tmpPath);
    if (fd < 0) {
        impl.reset();
        if (exists) return false;
        throw RegistryError("Failed to create key " + key);
    }
    impl.tmpFd = fd;
    impl.tmpPath = tmpPath;
    if (!exists) found = impl.keys.add(key);
    impl.current = found;
    impl.open = true;
    impl.writable = true;
    return true;
}

bool FileRegistry::KeyExists(const std::string &key) {
    if (m_impl->writable) return m_impl->keys.find(key) != m_impl->keys.list.size();
    Keys keys;
    try {
        if (!loadFile(m_path, keys)) return false;
    } catch (const LoadFailure &failure) {
        throw RegistryError(loadErrorMessage(m_path, failure));
    }
    return keys.find(key) != keys.list.size();
}

bool FileRegistry::ValueExists(const std::string &name) {
    Key *key = m_impl->currentKey();
    return key && key->find(name);
}

std::int32_t FileRegistry::ReadInteger(const std::string &name) {
    Key *key = m_impl->currentKey();
    const Entry *entry = key ? key->find(name) : nullptr;
    if (!entry) throw RegistryError("Failed to get data for " + quoted(name));
    if (entry->value.isText) {
        // A text that does not fit the four bytes of a number cannot even be
        // fetched; a shorter one is fetched and then found to be a text.
        if (entry->value.text.size() > 4)
            throw RegistryError("Failed to get data for " + quoted(name));
        throw RegistryError("Invalid data type for " + quoted(name));
    }
    return static_cast<std::int32_t>(entry->value.number);
}

bool FileRegistry::ReadBool(const std::string &name) { return ReadInteger(name) != 0; }

std::string FileRegistry::ReadString(const std::string &name) {
    Key *key = m_impl->currentKey();
    const Entry *entry = key ? key->find(name) : nullptr;
    if (!entry) throw RegistryError("Failed to get data for " + quoted(name));
    if (!entry->value.isText) throw RegistryError("Invalid data type for " + quoted(name));
    return entry->value.text;
}

namespace {

void setValue(Key *key, bool writable, const std::string &name, Value value) {
    if (!key || !writable) throw RegistryError("Failed to set data for " + quoted(name));
    key->set(name, std::move(value));
}

}  // namespace

void FileRegistry::WriteInteger(const std::string &name, std::int32_t value) {
    setValue(m_impl->currentKey(), m_impl->writable, name,
             Value{false, static_cast<std::uint32_t>(value), {}});
}

void FileRegistry::WriteBool(const std::string &name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void FileRegistry::WriteString(const std::string &name, const std::string &value) {
    setValue(m_impl->currentKey(), m_impl->writable, name, Value{true, 0, value});
}

void FileRegistry::KeepAsideBeforeNextSave() { m_impl->keepAsideBeforeSave = true; }

void FileRegistry::CloseKey() {
    Impl &impl = *m_impl;
    if (!impl.open || !impl.writable) {
        impl.reset();
        return;
    }
    const std::string data = serialize(impl.keys);
    const bool replaceBadFile = impl.replaceBadFile;
    int fd = std::exchange(impl.tmpFd, -1);
    const std::string tmpPath = std::exchange(impl.tmpPath, std::string());
    impl.reset();  // the key is closed whatever happens below

    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpPath.c_str());
        throw RegistryError("설정을 '" + m_path + "'에 저장하지 못했습니다 (" + errnoText(err) +
                            "). 이전 설정 파일은 바뀌지 않았습니다.");
    };
    if (!writeAll(fd, data)) fail(errno);
    if (replaceBadFile && !keepBadCopy(m_path)) fail(errno);
    // The store may hold paths of the user's: a new one is private to them.
    if (!replaceWithTemporary(std::exchange(fd, -1), tmpPath, m_path, 0600)) fail(errno);
    impl.keepAsideBeforeSave = false;
}

int FileRegistry::createTempFile(std::string &tmpPath) {
    return createTemporaryBeside(m_path, "tmp", tmpPath);
}

bool FileRegistry::writeAll(int fd, std::string_view data) { return writeAllTo(fd, data); }

std::string defaultStorePath() {
    std::string base;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd *pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/Kadrello/settings.reg";
}

}  // namespace kadrello
