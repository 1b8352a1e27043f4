#pragma once
// What the engine sets for the whole process, in one place.

namespace tavolix {

// Done once per process, thread-safely, by the first call of the export:
// FFmpeg's log level goes to quiet and libgd's error messages are dropped,
// so that the libraries print nothing to the host's standard error (their
// failures reach the caller as result codes), and libgd's font cache is set
// up. These settings are process-wide by the libraries' design and stay for
// the life of the process; a host that wants FFmpeg's messages may raise the
// level again after its first call.
void prepareProcess();

}  // namespace tavolix
