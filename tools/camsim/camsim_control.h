// Client of camsim's side channel for C++ tests: one command, its answer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace camsim {

// Sends `command` to the camsim listening on `socketPath` and returns its
// answer: the lines before the final "ok", or "error: ..." (also when camsim
// cannot be reached or does not answer within `timeoutMs`).
inline std::string control(const std::string& socketPath, const std::string& command, int timeoutMs = 3000)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "error: socket";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return "error: cannot connect to " + socketPath;
    }
    std::string line = command + "\n", answer;
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return "error: write";
    }
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) { answer = "error: no answer"; break; }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) { answer = "error: connection closed"; break; }
        answer.append(buf, static_cast<size_t>(n));
        if (answer.size() >= 3 && answer.compare(answer.size() - 3, 3, "ok\n") == 0 &&
            (answer.size() == 3 || answer[answer.size() - 4] == '\n')) {
            answer.resize(answer.size() - 3);
            break;
        }
        size_t e = answer.rfind("error: ");
        if (e != std::string::npos && (e == 0 || answer[e - 1] == '\n') && answer.back() == '\n') {
            answer = answer.substr(e, answer.size() - e - 1);
            break;
        }
    }
    close(fd);
    return answer;
}

}  // namespace camsim
