#pragma once
// A per-user key/value store with the operations of a registry key: typed
// 32-bit numbers and texts under a key path. FileRegistry keeps it as a text
// file in the form of a registry export.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/AtomicFile.h"

namespace kadrello {

// The largest store file that is read. Kadrello writes about a kilobyte;
// anything near this bound is not a settings file of its own.
inline constexpr std::size_t kMaxStoreBytes = 1024 * 1024;

// Why the store file was not read, or not written, as data; the sentences
// people read are made from it by the job logic (jobs/ResultText.h).
struct StoreFault {
    enum class Kind {
        System,      // a system call failed: `error` holds its errno
        NotRegular,  // not a regular file: `fileType` says what is there
        TooLarge,    // `size` bytes, over kMaxStoreBytes
        Syntax,      // line `line` cannot be parsed: `syntax` says why
    };
    enum class FileType { Fifo, Device, Socket, Folder, Other };
    enum class Syntax {
        UnknownEscape,     // a backslash before `escape`, which is no escape
        NoClosingQuote,    // a quoted text that does not end
        KeyNotClosed,      // a [key] line without its ']'
        EmptyKeyName,      // "[]"
        UnknownLine,       // neither a comment, a [key] line nor a value
        ValueBeforeKey,    // a value before the first [key] line
        NoEqualsSign,      // a value name without '=' after it
        TextAfterQuote,    // more after the closing quote of a text value
        BadNumber,         // dword: not 1 to 8 hexadecimal digits
        UnknownValueType,  // neither dword:XXXXXXXX nor "text"
    };

    std::string path;  // the store file
    Kind kind = Kind::System;
    int error = 0;
    FileType fileType = FileType::Other;
    std::uintmax_t size = 0;
    int line = 0;
    Syntax syntax = Syntax::UnknownLine;
    char escape = 0;

    // Not regular or too large: not a settings file of ours, so it is never
    // read and never replaced.
    bool refused() const { return kind == Kind::NotRegular || kind == Kind::TooLarge; }
};

// What one operation of a store came to.
enum class StoreStatus {
    Ok,
    Absent,           // the key (or value) is not there, or cannot be opened for writing
    Unreadable,       // the store cannot be read or parsed (`fault`): read as empty
    Refused,          // reading: the store is not a file to read (`fault`)
    NotReplaced,      // writing: the store is not a file to replace (`fault`)
    CannotCreateKey,  // the key `subject` cannot be created
    WrongType,        // the value `subject` has the other type
    CannotGet,        // the value `subject` is missing, or a text too long for a number
    CannotSet,        // the value `subject` cannot be written (no key open for writing)
    SaveFailed,       // writing the store failed (`fault`); the previous file stands
};

// The outcome of a store operation; a caller must look at it.
struct [[nodiscard]] StoreResult {
    StoreStatus status = StoreStatus::Ok;
    std::string subject;  // the key path or value name concerned
    StoreFault fault;     // for Unreadable, Refused, NotReplaced and SaveFailed

    bool ok() const { return status == StoreStatus::Ok; }
};

// A value read from a store, with the outcome of the read.
template <typename T>
struct [[nodiscard]] StoreValue {
    StoreResult result;
    T value{};

    bool ok() const { return result.ok(); }
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Opens `key` for reading (closing an open key first, see CloseKey): Ok;
    // Absent when the key does not exist; Unreadable or Refused when the store
    // cannot be read.
    virtual StoreResult OpenKeyReadOnly(const std::string &key) = 0;
    // Opens `key` for writing (closing an open key first), creating it when
    // `canCreate`: Ok; Absent when the key exists (or is not to be created)
    // but cannot be opened for writing, and later writes give CannotSet;
    // CannotCreateKey when it cannot be created; NotReplaced when the store
    // must not be replaced.
    virtual StoreResult OpenKey(const std::string &key, bool canCreate) = 0;
    // Whether `key` exists: value true or false with Ok; Unreadable or Refused.
    virtual StoreValue<bool> KeyExists(const std::string &key) = 0;
    virtual bool ValueExists(const std::string &name) = 0;
    // WrongType for a value of the other type, CannotGet for a missing one or
    // for a text longer than four bytes read as a number.
    virtual StoreValue<std::int32_t> ReadInteger(const std::string &name) = 0;
    virtual StoreValue<bool> ReadBool(const std::string &name) = 0;
    virtual StoreValue<std::string> ReadString(const std::string &name) = 0;
    // CannotSet when no key is open for writing.
    virtual StoreResult WriteInteger(const std::string &name, std::int32_t value) = 0;
    virtual StoreResult WriteBool(const std::string &name, bool value) = 0;
    virtual StoreResult WriteString(const std::string &name, const std::string &value) = 0;
    // Ends the open key; a key opened for writing is saved here, atomically.
    // SaveFailed when the save fails (the key is closed all the same).
    virtual StoreResult CloseKey() = 0;
    // Tells the store that its reader had to repair what it read (a value of
    // the wrong type or out of range was replaced): the next successful save
    // first keeps the stored data as it then is aside, so that the repair
    // loses nothing of the user's.
    virtual void KeepAsideBeforeNextSave() = 0;
};

// The store as a file: `$XDG_CONFIG_HOME/Kadrello/settings.reg` (else
// `~/.config/Kadrello/settings.reg`), see defaultStorePath().
//
// The file is UTF-8 text in the form of a registry export:
//
//     ; Kadrello settings (UTF-8) ...comment lines start with ';'
//
//     [Software\\Kadrello]
//     "col"=dword:00000002
//     "FileName"="snapshot"
//
// A `[key]` line holds the key path exactly as it was handed to OpenKey, with
// no escaping. Texts and value names are quoted; inside the quotes a backslash,
// a double quote, a line feed and a carriage return are written as \\, \",
// \n and \r. Numbers are written as eight hexadecimal digits (one to eight
// are read). Key paths and value names match without regard to ASCII case,
// as in the registry. A leading "Windows Registry Editor Version 5.00" or
// "REGEDIT4" line is accepted.
//
// Reading: KeyExists and OpenKeyReadOnly read the whole file; an absent file is
// an absent key, a file that cannot be read or parsed is Unreadable, with the
// line where there is one. Nothing is created by reading. Only a regular file
// (also through a link) of at most kMaxStoreBytes is read: anything else at
// the path (a FIFO, a link to a device, a larger file) is not opened or not
// read past the bound, and is Refused, saying what is there. Reading costs the
// same per line however many lines the file has.
//
// Writing: OpenKey creates the folder and a temporary file beside the store;
// writes change the values in memory; CloseKey writes the whole file (every key
// of it) into the temporary file, syncs it and renames it over the store, then
// syncs the folder. A failure leaves the previous file as it was. When the
// previous file could not be parsed, or KeepAsideBeforeNextSave was called,
// it is kept as `<path>.bad-<time>` before the new one takes its place. What
// reading refuses (not a regular file, too large) is never replaced: OpenKey
// gives NotReplaced and leaves it as it is. A key opened for writing that is
// destroyed without CloseKey is discarded.
class FileRegistry : public RegistryStore {
public:
    explicit FileRegistry(std::string path);
    ~FileRegistry() override;
    FileRegistry(const FileRegistry &) = delete;
    FileRegistry &operator=(const FileRegistry &) = delete;

    StoreResult OpenKeyReadOnly(const std::string &key) override;
    StoreResult OpenKey(const std::string &key, bool canCreate) override;
    StoreValue<bool> KeyExists(const std::string &key) override;
    bool ValueExists(const std::string &name) override;
    StoreValue<std::int32_t> ReadInteger(const std::string &name) override;
    StoreValue<bool> ReadBool(const std::string &name) override;
    StoreValue<std::string> ReadString(const std::string &name) override;
    StoreResult WriteInteger(const std::string &name, std::int32_t value) override;
    StoreResult WriteBool(const std::string &name, bool value) override;
    StoreResult WriteString(const std::string &name, const std::string &value) override;
    StoreResult CloseKey() override;
    void KeepAsideBeforeNextSave() override;

    const std::string &path() const { return m_path; }

protected:
    // File-system steps of a save, virtual so that tests can make them fail.
    // Creates the temporary file beside the store in `temp` (an AtomicFile,
    // so that the signal handlers' clean-up knows it); false with errno set
    // when it cannot.
    virtual bool createTempFile(AtomicFile &temp);
    // Writes all of `data` to `fd`; false with errno set when it cannot.
    virtual bool writeAll(int fd, std::string_view data);

private:
    struct Impl;
    std::string m_path;
    std::unique_ptr<Impl> m_impl;
};

// `$XDG_CONFIG_HOME/Kadrello/settings.reg` when XDG_CONFIG_HOME is an absolute
// path, else `$HOME/.config/Kadrello/settings.reg` (the home folder taken from
// the password database when HOME is not set).
std::string defaultStorePath();

}  // namespace kadrello
