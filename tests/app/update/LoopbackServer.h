#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for the update tests: serves `files`
// by path (404 otherwise), and, for the paths named in `behaviour`, answers
// the way a broken or hostile server does. In silent mode it accepts
// connections and never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kadrello::test {

class LoopbackServer {
public:
    enum class Answer {
        Whole,      // the body with its Content-Length
        Truncated,  // the whole body's Content-Length, half the body, then closed
        Endless,    // no Content-Length, zeros until the client stops reading
        Stalled,    // the whole body's Content-Length, half the body, then nothing
                    // until the client goes away
    };

    explicit LoopbackServer(bool silent = false) : m_silent(silent) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (int c : m_held) ::close(c);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    // Bytes of bodies written to clients so far.
    std::size_t bodyBytesSent() const { return m_sent; }

    std::map<std::string, std::string> files;
    std::map<std::string, Answer> behaviour;

private:
    void serve() {
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            if (m_silent) {
                m_held.push_back(c);
                continue;
            }
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const auto sp1 = request.find(' ');
            const auto sp2 = request.find(' ', sp1 + 1);
            const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
            answer(c, path);
            ::close(c);
        }
    }

    bool sendAll(int c, const std::string &data, bool body) {
        std::size_t at = 0;
        while (at < data.size()) {
            const ssize_t n = ::send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
            if (body) m_sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void answer(int c, const std::string &path) {
        const auto it = files.find(path);
        if (it == files.end()) {
            sendAll(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", false);
            return;
        }
        const std::string &body = it->second;
        const auto how = behaviour.find(path);
        const Answer kind = how == behaviour.end() ? Answer::Whole : how->second;
        if (kind == Answer::Endless) {
            sendAll(c, "HTTP/1.0 200 OK\r\n\r\n", false);
            const std::string zeros(64 * 1024, '\0');
            while (!m_stop && sendAll(c, zeros, true)) {}
            return;
        }
        const std::string head =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (kind == Answer::Whole) {
            sendAll(c, head, false) && sendAll(c, body, true);
            return;
        }
        sendAll(c, head, false) && sendAll(c, body.substr(0, body.size() / 2), true);
        if (kind == Answer::Stalled) {
            // Until the client closes its end (or the server stops).
            pollfd gone{c, POLLIN, 0};
            char byte;
            while (!m_stop) {
                if (::poll(&gone, 1, 50) > 0 && ::recv(c, &byte, 1, 0) <= 0) break;
            }
        }
    }

    bool m_silent;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::vector<int> m_held;
    std::thread m_thread;
};

}  // namespace kadrello::test
