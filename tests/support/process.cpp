#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "files/file_service.h"

namespace talvora::test {

pid_t startQuietly(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    return pid;
}

std::string makeLeftover(const std::string& folder, const std::string& stem,
                         const std::string& content) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        auto files = talvora::makeSystemFileService();
        talvora::FileService::Handle dir = 0, handle = 0;
        std::string name;
        std::size_t written = 0;
        if (files->openFolder(folder, dir) != 0 ||
            files->createTempAt(dir, stem, name, handle) != 0 ||
            files->write(handle, content.data(), content.size(), written) != 0 ||
            written != content.size() || ::write(pipefd[1], name.data(), name.size()) < 0)
            std::_Exit(1);
        std::_Exit(0);
    }
    ::close(pipefd[1]);
    std::string name;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        name.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? name : std::string();
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& workingDir) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) std::_Exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    std::size_t sent = 0;
    if (input.empty()) ::close(in[1]);
    bool inOpen = !input.empty(), outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (inOpen) fds.push_back({in[1], POLLOUT, 0});
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) break;
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in[1]) {
                const ssize_t n = ::write(in[1], input.data() + sent, input.size() - sent);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 || sent == input.size()) {
                    ::close(in[1]);
                    inOpen = false;
                }
                continue;
            }
            char buf[65536];
            const ssize_t n = ::read(p.fd, buf, sizeof buf);
            std::string& sink = p.fd == out[0] ? result.out : result.err;
            if (n > 0) {
                sink.append(buf, static_cast<std::size_t>(n));
            } else {
                (p.fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inOpen) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace talvora::test
