#pragma once
// The single-instance marker: a lock on a file named after the marker in the
// user's runtime folder. The system drops the lock when the process ends, in
// whatever way it ends, so a crashed copy never blocks the next start.

#include <string>

namespace kadrello {

inline constexpr const char *kInstanceMarkerName = "tovimar_mmkeyRX";

// The folder for the marker: $XDG_RUNTIME_DIR when it is an absolute path to
// a folder, otherwise a per-user folder /tmp/kadrello-<uid>, created with mode
// 0700. Empty when neither can be used.
std::string instanceMarkerFolder();

class SingleInstanceLock {
public:
    enum class Result {
        Acquired,        // this is the only copy
        AlreadyRunning,  // another copy holds the marker
        Unavailable,     // the marker could not be made; the program starts anyway
    };

    // `folder` empty means instanceMarkerFolder().
    explicit SingleInstanceLock(std::string name = kInstanceMarkerName, std::string folder = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Takes the marker without waiting. Holds it until release() or destruction.
    Result acquire();
    // Gives the marker back (closes the handle); nothing when none is held.
    void release();
    bool held() const { return m_fd >= 0; }
    const std::string &path() const { return m_path; }
    // The marker's folder, once acquire() has chosen it (empty when none could be used).
    const std::string &folder() const { return m_folder; }
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
};

}  // namespace kadrello
