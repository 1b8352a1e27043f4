#include "settings/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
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

// --- Text form -------------------------------------------------------------

// The tag of the store's temporary file: ".settings.reg.tmp-XXXXXX".
constexpr std::string_view kTemporaryTag = "tmp";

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

// A line that cannot be parsed, as the fault of the store.
StoreFault syntaxFault(int line, StoreFault::Syntax syntax, char escape = 0) {
    StoreFault fault;
    fault.kind = StoreFault::Kind::Syntax;
    fault.line = line;
    fault.syntax = syntax;
    fault.escape = escape;
    return fault;
}

// Reads a quoted text starting at `pos` (at the opening quote) into `out`;
// leaves `pos` after the closing quote. The fault of the line when it is not
// a quoted text.
std::optional<StoreFault> readQuoted(std::string_view line, std::size_t &pos, int lineNo,
                                     std::string &out) {
    out.clear();
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return std::nullopt;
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
        default: return syntaxFault(lineNo, StoreFault::Syntax::UnknownEscape, e);
        }
    }
    return syntaxFault(lineNo, StoreFault::Syntax::NoClosingQuote);
}

std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    return pos;
}

// The value after the '=' of a value line: a quoted text or dword:XXXXXXXX.
std::optional<StoreFault> parseValue(std::string_view rest, int lineNo, Value &value) {
    if (!rest.empty() && rest.front() == '"') {
        std::size_t textEnd = 0;
        value.isText = true;
        if (auto fault = readQuoted(rest, textEnd, lineNo, value.text)) return fault;
        if (textEnd != rest.size()) return syntaxFault(lineNo, StoreFault::Syntax::TextAfterQuote);
        return std::nullopt;
    }
    if (rest.substr(0, 6) != "dword:")
        return syntaxFault(lineNo, StoreFault::Syntax::UnknownValueType);
    const std::string_view digits = rest.substr(6);
    if (digits.empty() || digits.size() > 8)
        return syntaxFault(lineNo, StoreFault::Syntax::BadNumber);
    std::uint32_t number = 0;
    for (char c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0) return syntaxFault(lineNo, StoreFault::Syntax::BadNumber);
        number = number * 16 + static_cast<std::uint32_t>(d);
    }
    value.number = number;
    return std::nullopt;
}

// Parses the text of a store into `keys`; the fault of the first line that
// cannot be parsed, if any.
std::optional<StoreFault> parse(std::string_view content, Keys &keys) {
    keys.clear();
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
                return syntaxFault(lineNo, StoreFault::Syntax::KeyNotClosed);
            const std::string_view path = body.substr(1, body.size() - 2);
            if (path.empty()) return syntaxFault(lineNo, StoreFault::Syntax::EmptyKeyName);
            current = &keys.list[keys.add(path)];
            continue;
        }
        if (body.front() != '"') return syntaxFault(lineNo, StoreFault::Syntax::UnknownLine);
        if (!current) return syntaxFault(lineNo, StoreFault::Syntax::ValueBeforeKey);

        std::size_t at = 0;
        std::string name;
        if (auto fault = readQuoted(body, at, lineNo, name)) return fault;
        at = skipBlanks(body, at);
        if (at >= body.size() || body[at] != '=')
            return syntaxFault(lineNo, StoreFault::Syntax::NoEqualsSign);
        at = skipBlanks(body, at + 1);

        Value value;
        if (auto fault = parseValue(body.substr(at), lineNo, value)) return fault;
        // A repeated name replaces the earlier value, as an import would.
        current->set(name, std::move(value));
    }
    return std::nullopt;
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

StoreFault::FileType fileType(mode_t mode) {
    if (S_ISFIFO(mode)) return StoreFault::FileType::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return StoreFault::FileType::Device;
    if (S_ISSOCK(mode)) return StoreFault::FileType::Socket;
    if (S_ISDIR(mode)) return StoreFault::FileType::Folder;
    return StoreFault::FileType::Other;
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

StoreFault systemFault(int err) {
    StoreFault fault;
    fault.kind = StoreFault::Kind::System;
    fault.error = err;
    return fault;
}

StoreFault notRegular(mode_t mode) {
    StoreFault fault;
    fault.kind = StoreFault::Kind::NotRegular;
    fault.fileType = fileType(mode);
    return fault;
}

StoreFault tooLarge(std::uintmax_t size) {
    StoreFault fault;
    fault.kind = StoreFault::Kind::TooLarge;
    fault.size = size;
    return fault;
}

enum class Load { Loaded, Missing, Failed };

// Reads and parses the store into `keys`. Missing when the file does not
// exist; Failed with `fault` filled when it cannot be read or parsed. Only a
// regular file (also through a link) of at most kMaxStoreBytes is read: a
// FIFO would block the start and a device could be read without end, so
// anything else is not even opened. The open does not wait for a FIFO that
// took the file's place in the meantime, and the read stops past the bound.
Load loadFile(const std::string &path, Keys &keys, StoreFault &fault) {
    keys.clear();
    const auto failed = [&](StoreFault f) {
        keys.clear();
        fault = std::move(f);
        fault.path = path;
        return Load::Failed;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Load::Missing;
        return failed(systemFault(errno));
    }
    if (!S_ISREG(st.st_mode)) return failed(notRegular(st.st_mode));
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxStoreBytes)
        return failed(tooLarge(static_cast<std::uintmax_t>(st.st_size)));

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Load::Missing;
        return failed(systemFault(errno));
    }
    const FdCloser closer(fd);
    if (::fstat(fd, &st) != 0) return failed(systemFault(errno));
    if (!S_ISREG(st.st_mode)) return failed(notRegular(st.st_mode));

    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(systemFault(errno));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxStoreBytes) return failed(tooLarge(content.size()));  // it grew
    }
    if (auto syntax = parse(content, keys)) return failed(std::move(*syntax));
    return Load::Loaded;
}

StoreResult failure(StoreStatus status, std::string subject, StoreFault fault = {}) {
    return StoreResult{status, std::move(subject), std::move(fault)};
}

// The outcome of a read that could not load the store.
StoreResult unreadable(const std::string &key, StoreFault fault) {
    const StoreStatus status = fault.refused() ? StoreStatus::Refused : StoreStatus::Unreadable;
    return failure(status, key, std::move(fault));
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
    AtomicFile temp;  // the file a save writes, until CloseKey
    // Set by KeepAsideBeforeNextSave; outlives the keys, cleared by a save.
    bool keepAsideBeforeSave = false;

    Key *currentKey() { return open ? &keys.list[current] : nullptr; }

    void reset() {
        temp.discard();
        keys.clear();
        current = 0;
        open = false;
        writable = false;
        replaceBadFile = false;
    }
};

FileRegistry::FileRegistry(std::string path)
    : m_path(std::move(path)), m_impl(std::make_unique<Impl>()) {}

FileRegistry::~FileRegistry() { m_impl->reset(); }

StoreResult FileRegistry::OpenKeyReadOnly(const std::string &key) {
    if (StoreResult closed = CloseKey(); !closed.ok()) return closed;
    StoreFault fault;
    switch (loadFile(m_path, m_impl->keys, fault)) {
    case Load::Missing: return failure(StoreStatus::Absent, key);
    case Load::Failed: m_impl->reset(); return unreadable(key, std::move(fault));
    case Load::Loaded: break;
    }
    const std::size_t found = m_impl->keys.find(key);
    if (found == m_impl->keys.list.size()) {
        m_impl->reset();
        return failure(StoreStatus::Absent, key);
    }
    m_impl->current = found;
    m_impl->open = true;
    return {};
}

StoreResult FileRegistry::OpenKey(const std::string &key, bool canCreate) {
    if (StoreResult closed = CloseKey(); !closed.ok()) return closed;
    Impl &impl = *m_impl;
    StoreFault fault;
    if (loadFile(m_path, impl.keys, fault) == Load::Failed) {
        impl.reset();
        // What is not a settings file is not ours to move or replace.
        if (fault.refused()) return failure(StoreStatus::NotReplaced, key, std::move(fault));
        // The unreadable file is kept aside when this save replaces it.
        impl.replaceBadFile = true;
    }
    if (impl.keepAsideBeforeSave) impl.replaceBadFile = true;
    std::size_t found = impl.keys.find(key);
    const bool exists = found != impl.keys.list.size();
    if (!exists && !canCreate) {
        impl.reset();
        return failure(StoreStatus::Absent, key);
    }
    const bool validPath = !key.empty() && key.find_first_of("\r\n") == std::string::npos;
    bool created = false;
    if (validPath && makeFolders(folderOfPath(m_path))) {
        // A save that was killed midway left its temporary file: the next
        // save removes it (one that another process is writing is locked and
        // stays).
        removeLeftoverTemporaries(m_path, kTemporaryTag);
        created = createTempFile(impl.temp);
    }
    if (!created) {
        impl.reset();
        return failure(exists ? StoreStatus::Absent : StoreStatus::CannotCreateKey, key);
    }
    if (!exists) found = impl.keys.add(key);
    impl.current = found;
    impl.open = true;
    impl.writable = true;
    return {};
}

StoreValue<bool> FileRegistry::KeyExists(const std::string &key) {
    if (m_impl->writable) return {{}, m_impl->keys.find(key) != m_impl->keys.list.size()};
    Keys keys;
    StoreFault fault;
    switch (loadFile(m_path, keys, fault)) {
    case Load::Missing: return {{}, false};
    case Load::Failed: return {unreadable(key, std::move(fault)), false};
    case Load::Loaded: break;
    }
    return {{}, keys.find(key) != keys.list.size()};
}

bool FileRegistry::ValueExists(const std::string &name) {
    Key *key = m_impl->currentKey();
    return key && key->find(name);
}

StoreValue<std::int32_t> FileRegistry::ReadInteger(const std::string &name) {
    Key *key = m_impl->currentKey();
    const Entry *entry = key ? key->find(name) : nullptr;
    if (!entry) return {failure(StoreStatus::CannotGet, name), 0};
    if (entry->value.isText) {
        // A text that does not fit the four bytes of a number cannot even be
        // fetched; a shorter one is fetched and then found to be a text.
        const StoreStatus status =
            entry->value.text.size() > 4 ? StoreStatus::CannotGet : StoreStatus::WrongType;
        return {failure(status, name), 0};
    }
    return {{}, static_cast<std::int32_t>(entry->value.number)};
}

StoreValue<bool> FileRegistry::ReadBool(const std::string &name) {
    StoreValue<std::int32_t> number = ReadInteger(name);
    return {std::move(number.result), number.value != 0};
}

StoreValue<std::string> FileRegistry::ReadString(const std::string &name) {
    Key *key = m_impl->currentKey();
    const Entry *entry = key ? key->find(name) : nullptr;
    if (!entry) return {failure(StoreStatus::CannotGet, name), {}};
    if (!entry->value.isText) return {failure(StoreStatus::WrongType, name), {}};
    return {{}, entry->value.text};
}

namespace {

StoreResult setValue(Key *key, bool writable, const std::string &name, Value value) {
    if (!key || !writable) return failure(StoreStatus::CannotSet, name);
    key->set(name, std::move(value));
    return {};
}

}  // namespace

StoreResult FileRegistry::WriteInteger(const std::string &name, std::int32_t value) {
    return setValue(m_impl->currentKey(), m_impl->writable, name,
                    Value{false, static_cast<std::uint32_t>(value), {}});
}

StoreResult FileRegistry::WriteBool(const std::string &name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

StoreResult FileRegistry::WriteString(const std::string &name, const std::string &value) {
    return setValue(m_impl->currentKey(), m_impl->writable, name, Value{true, 0, value});
}

void FileRegistry::KeepAsideBeforeNextSave() { m_impl->keepAsideBeforeSave = true; }

StoreResult FileRegistry::CloseKey() {
    Impl &impl = *m_impl;
    if (!impl.open || !impl.writable) {
        impl.reset();
        return {};
    }
    const std::string key = impl.keys.list[impl.current].path;
    const std::string data = serialize(impl.keys);
    const bool replaceBadFile = impl.replaceBadFile;
    AtomicFile temp = std::move(impl.temp);
    impl.reset();  // the key is closed whatever happens below

    const auto fail = [&](int err) {
        temp.discard();
        StoreFault fault = systemFault(err);
        fault.path = m_path;
        return failure(StoreStatus::SaveFailed, key, std::move(fault));
    };
    if (!writeAll(temp.fd(), data)) return fail(errno);
    if (replaceBadFile && !keepBadCopy(m_path)) return fail(errno);
    if (!temp.commit()) return fail(temp.error());
    impl.keepAsideBeforeSave = false;
    return {};
}

bool FileRegistry::createTempFile(AtomicFile &temp) {
    // The store may hold paths of the user's: a new one is private to them.
    temp = AtomicFile(m_path, kTemporaryTag, 0600);
    if (temp.ok()) return true;
    errno = temp.error();
    return false;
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
