#pragma once
// Reading what another process of a test writes into a pipe.

#include <unistd.h>

#include <string>

namespace kadrello::test {

// Everything readable from `fd` until its writers have closed it; closes it.
inline std::string readToEnd(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace kadrello::test
