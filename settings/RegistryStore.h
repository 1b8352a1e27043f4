#pragma once
// A per-user key/value store with the operations of a registry key: typed
// 32-bit numbers and texts under a key path. FileRegistry keeps it as a text
// file in the form of a registry export.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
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
    // RegistryError("Failed to create key <key>") when it cannot be created.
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
    virtual void CloseKey() = 0;
};

// The store as a file: `$XDG_CONFIG_HOME/Kadrello/settings.reg` (else
// `~/.config/Kadrello/settings.reg`), see defaultStorePath().
class FileRegistry : public RegistryStore {
public:
    explicit FileRegistry(std::string path);
    ~FileRegistry() override;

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

    const std::string &path() const { return m_path; }

private:
    struct Impl;
    std::string m_path;
    Impl *m_impl;
};

std::string defaultStorePath();

}  // namespace kadrello
