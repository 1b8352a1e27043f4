#pragma once
// Replacing a file in one step: the new content goes to a hidden temporary
// file in the target's folder, which is flushed to disk and renamed over the
// target, after which the folder is synced too. Readers see the old file or
// the complete new one, never a part, and a failure at any point leaves the
// old file as it was. The settings store, the information band, the update
// check and the sheets of a batch all write through here.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kadrello {

// The name of a temporary file of the file `name` without its last six
// characters: ".<name>.<tag>-", with `name` cut short (at a UTF-8 character
// boundary) where the whole would not fit in `nameMax` bytes, so that every
// name a folder takes also gets its temporary file.
std::string temporaryPrefix(std::string_view name, std::string_view tag, std::size_t nameMax = 255);

// Creates a new, empty file temporaryPrefix(...) + six characters beside
// `target` (mode 0600, close-on-exec): the first free one of "000000" to
// "000007", a random one when all are taken. Holds an exclusive flock on it,
// which tells other processes that the file is being worked on; closing the
// descriptor gives the lock up. Where the file system keeps no locks (flock
// fails with ENOLCK, ENOSYS or EOPNOTSUPP: NFS without its lock manager,
// Lustre without flock), the file is held by its exclusive creation alone.
// Returns the descriptor and sets `tmpPath`, or returns -1 with errno set;
// nothing is left behind then.
int createTemporaryBeside(const std::string &target, std::string_view tag, std::string &tmpPath);

// The temporary files of one target that other processes left or hold.
struct TemporaryScan {
    // Leftovers of makers that are gone, removed (names in the folder).
    std::vector<std::string> removed;
    // Files that live processes still worked on when the scan ended.
    std::vector<std::string> busy;
};

// Removes the temporary files with `tag` of `target` whose maker is
// provably gone: those a process left when it was killed before it could
// clean up. A file is a leftover when nobody holds its lock, or, where the
// file system keeps no locks, when its owner record (see AtomicFile) names a
// process of this machine that no longer runs; a file of another machine, a
// file without a lock or a record that tells, and a file of another user are
// left alone. While live processes hold such files, waits for them, up to
// `wait`, looking again every tenth of a second; files that AtomicFiles of
// this process hold are neither waited for nor removed (the process orders
// its own writers of one target). Looks under the fixed names
// of createTemporaryBeside, so the folder is not read (it is, to remove the
// temporary files of a leftover, of any tag, when there is one).
TemporaryScan clearTemporaries(const std::string &target, std::string_view tag,
                               std::chrono::milliseconds wait);

// clearTemporaries without waiting; returns the names removed.
std::vector<std::string> removeLeftoverTemporaries(const std::string &target, std::string_view tag);

// Writes all of `data` to `fd`, retrying after interruptions. False with errno
// set when it cannot.
bool writeAllTo(int fd, std::string_view data);

// Makes the complete temporary file `tmpPath` take the place of `target`:
// sets its permission bits (the read, write and execute bits of the file it
// replaces when that is a regular file of the running user's, never its
// set-user or set-group bits; otherwise, also for a link or another user's
// file, `newFileMode` less the process's umask), flushes it to disk, renames it over
// `target`, closes `fd` (when not -1; its lock is held until the file is in
// place) and syncs the folder. On
// failure the temporary file is removed, `target` is untouched and errno
// tells why. `fd` is closed in every case.
bool replaceWithTemporary(int fd, const std::string &tmpPath, const std::string &target,
                          mode_t newFileMode = 0666);

// Removes every temporary file that an AtomicFile of this process holds at
// this moment. Async-signal-safe: made for a signal handler that ends the
// process, so that an interrupted program leaves no hidden half-made files.
// Files beyond the first 256 held at once are not tracked.
void removeTemporaryFilesNow() noexcept;

// Owns one temporary file on its way to replacing `target`. The file is
// removed again unless commit() succeeded, on every way out. Where the file
// system keeps no locks, a hidden owner record beside the file (the same
// name with the tag "<tag>owner") names this process (host, boot, process
// id and start) for as long as the file is held, so that other processes
// can tell it from a leftover; it goes with the file.
class AtomicFile {
public:
    AtomicFile() = default;
    // Creates the temporary file; see ok() and error().
    explicit AtomicFile(std::string target, std::string_view tag = "tmp",
                        mode_t newFileMode = 0666);
    ~AtomicFile();
    AtomicFile(AtomicFile &&other) noexcept;
    AtomicFile &operator=(AtomicFile &&other) noexcept;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // True while the temporary file exists and is not yet committed.
    bool ok() const { return !m_tmpPath.empty() && !m_committed; }
    // errno of the last failed step, 0 when none failed.
    int error() const { return m_error; }
    const std::string &target() const { return m_target; }
    // The temporary file's path; others (an encoder, the engine) may write it
    // by name, and may even delete it, which commit() then reports.
    const std::string &path() const { return m_tmpPath; }
    // Its descriptor, -1 once closed.
    int fd() const { return m_fd; }

    // Appends `data`; false (error() set) when it cannot.
    bool write(std::string_view data);
    // Closes the descriptor, giving up the file's lock.
    void closeDescriptor();
    // Opens the temporary file again after another writer replaced it by name
    // (renamed a file of its own over it), and takes its lock again. False
    // (error() set) when the file is gone. Until then the file is not held:
    // another process may take it for a leftover. A writer that must not
    // lose it writes into the file instead.
    bool reopen();
    // Replaces the target; false (error() set) when it could not, and then
    // the temporary file is gone and the target is as it was.
    bool commit();
    // Removes the temporary file now, when it is still this object's: not a
    // file another process made under the name after this one's was removed.
    void discard();

private:
    // Enters the file open now in the process's list of files it holds, and
    // takes it out again.
    void hold();
    void release();

    std::string m_target;
    std::string m_tmpPath;
    std::string m_ownerPath;  // "" while the file is locked
    int m_ownerFd = -1;       // the owner record, open while it is this object's
    unsigned long long m_heldDevice = 0;
    unsigned long long m_heldInode = 0;
    bool m_held = false;
    int m_fd = -1;
    int m_slot = -1;  // in the list that removeTemporaryFilesNow() clears
    mode_t m_newFileMode = 0666;
    int m_error = 0;
    bool m_committed = false;
};

}  // namespace kadrello
