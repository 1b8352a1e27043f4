#pragma once
// A per-user key/value store with the operations of a registry key: typed
// 32-bit numbers and texts under a key path. FileRegistry keeps it as a text
// file in the form of a registry export.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace kadrello {

// Errors of the store; messages name the value or key, e.g.
// "Invalid data type for 'col'", "Failed to set data for 'col'".
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Opens `key` for reading; false when the key does not exist.
    virtual bool OpenKeyReadOnly(const std::string &key) = 0;
    // Opens `key` for writing, creating it when `canCreate`; throws
    // RegistryError("Failed to create key <key>") when it cannot be created,
    // or a RegistryError saying why when the store must not be replaced.
    // False when the key exists (or is not to be created) but cannot be opened
    // for writing; later writes then throw "Failed to set data for '%s'".
    virtual bool OpenKey(const std::string &key, bool canCreate) = 0;
    virtual bool KeyExists(const std::string &key) = 0;
    virtual bool ValueExists(const std::string &name) = 0;
    // Throw RegistryError on a wrong type ("Invalid data type for '%s'", or
    // "Failed to get data for '%s'" for a text longer than four bytes read as a number).
    virtual std::int32_t ReadInteger(const std::string &name) = 0;
    virtual bool ReadBool(const std::string &name) = 0;
    virtual std::string ReadString(const std::string &name) = 0;
    // Throw RegistryError("Failed to set data for '%s'") when the value cannot be written.
    virtual void WriteInteger(const std::string &name, std::int32_t value) = 0;
    virtual void WriteBool(const std::string &name, bool value) = 0;
    virtual void WriteString(const std::string &name, const std::string &value) = 0;
    // Ends the open key; a key opened for writing is saved here, atomically.
    // Throws RegistryError when the save fails (the key is closed all the same).
    virtual void CloseKey() = 0;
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
// an absent key, a file that cannot be read or parsed throws a RegistryError
// naming the file and the line. Nothing is created by reading. Only a regular
// file (also through a link) of at most 1 MiB is read: anything else at the
// path (a FIFO, a link to a device, a larger file) is not opened or not read
// past the bound, and throws a RegistryError that says what is there. Reading
// costs the same per line however many lines the file has.
//
// Writing: OpenKey creates the folder and a temporary file beside the store;
// writes change the values in memory; CloseKey writes the whole file (every key
// of it) into the temporary file, syncs it and renames it over the store, then
// syncs the folder. A failure leaves the previous file as it was. When the
// previous file could not be parsed, or KeepAsideBeforeNextSave was called,
// it is kept as `<path>.bad-<time>` before the new one takes its place. What
// reading refuses (not a regular file, too large) is never replaced: OpenKey
// throws a RegistryError saying so and leaves it as it is. A key opened for
// writing that is destroyed without CloseKey is discarded.
class FileRegistry : public RegistryStore {
public:
    explicit FileRegistry(std::string path);
    ~FileRegistry() override;
    FileRegistry(const FileRegistry &) = delete;
    FileRegistry &operator=(const FileRegistry &) = delete;

    bool OpenKeyReadOnly(const std::string &key) override;
    bool OpenKey(const std::string &key, bool canCreate) override;
    bool KeyExists(const std::string &key) override;
    bool ValueExists(const std::string &name) override;
    std::int32_t ReadInteger(const std::string &name) override;
    bool ReadBool(const std::string &name) override;
    std::string ReadString(const std::string &name) override;
    void WriteInteger(const std::string &name, std::int32_t value) override;
    void WriteBool(const std::string &name, bool value) override;
    void WriteString(const std::string &name, const std::string &value) override;
    void CloseKey() override;
    void KeepAsideBeforeNextSave() override;

    const std::string &path() const { return m_path; }

protected:
    // File-system steps of a save, virtual so that tests can make them fail.
    // Creates the temporary file beside the store; returns its descriptor, or
    // -1 with errno set. `tmpPath` receives its name.
    virtual int createTempFile(std::string &tmpPath);
    // Writes all of `data` to `fd`; false with errno set when it cannot.
    virtual bool writeAll(int fd, std::string_view data);

private:
    struct Impl;
    std::string m_path;
    Impl *m_impl;
};

// `$XDG_CONFIG_HOME/Kadrello/settings.reg` when XDG_CONFIG_HOME is an absolute
// path, else `$HOME/.config/Kadrello/settings.reg` (the home folder taken from
// the password database when HOME is not set).
std::string defaultStorePath();

}  // namespace kadrello
