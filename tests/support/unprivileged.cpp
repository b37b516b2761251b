#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace talvora::test {

std::string runUnprivileged(const std::function<std::string()>& check) {
    if (::geteuid() != 0) return check();
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string result;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            result = "cannot become nobody";
        else
            result = check();
        if (!result.empty()) (void)!::write(pipefd[1], result.data(), result.size());
        ::close(pipefd[1]);
        std::_Exit(result.empty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        message.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the unprivileged check crashed";
    if (WEXITSTATUS(status) != 0 && message.empty()) return "the unprivileged check failed";
    return message;
}

}  // namespace talvora::test
