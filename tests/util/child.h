// Runs a piece of code in a forked child, for the functions that end the process.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace util_test {

struct child_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string read_all(FILE *file) {
    std::string data;
    char buffer[4096];
    lseek(fileno(file), 0, SEEK_SET);
    for (ssize_t n; (n = read(fileno(file), buffer, sizeof buffer)) > 0;) data.append(buffer, size_t(n));
    std::fclose(file);
    return data;
}

// `body` runs in the child with stdout and stderr going to files; a body that returns
// ends the child with status 99.
inline child_result run_in_child(const std::function<void()> &body) {
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    if (!out || !err) throw std::runtime_error("tmpfile");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        body();
        std::fflush(stdout);
        _exit(99);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    child_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
}

} // namespace util_test
