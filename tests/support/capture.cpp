/*
 * Redirects a descriptor into a file, runs child programs with piped standard streams, and gives
 * tests temporary directories, a machine-wide lock, file access and hex text. A capture switches
 * the descriptor in its constructor and switches it back in take(), which the destructor calls if
 * nobody has. run_process() forks, then feeds the input and collects both outputs in one poll
 * loop, and reaps the child only after both outputs have ended. Failures to set up a capture,
 * directory or child pipe throw with the errno text, whereas the lock just goes on unheld.
 */
#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarn_test {

namespace {
[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}
void flush_std() {
    std::fflush(stdout);
    std::fflush(stderr);
}
} // namespace

FdCapture::FdCapture(int fd) : fd_(fd) {
    flush_std();
    char name[] = "/tmp/tarn-capture-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) fail("mkstemp");
    // With its name gone the file lives only through its descriptors, so nothing stays on disk
    // even if the test crashes.
    unlink(name);
    saved_ = dup(fd_);
    if (saved_ < 0 || dup2(file_, fd_) < 0) fail("dup2");
}

FdCapture::~FdCapture() {
    if (!done_) take();
}

std::string FdCapture::take() {
    if (done_) return {};
    done_ = true;
    // Text still buffered belongs to the capture, so it must be flushed before the descriptor is
    // switched back.
    flush_std();
    dup2(saved_, fd_);
    close(saved_);
    std::string data;
    char buffer[65536];
    // The duplicated descriptors share one file offset, which the captured writes left at their
    // end.
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, buffer, sizeof buffer)) > 0;) data.append(buffer, size_t(n));
    close(file_);
    return data;
}

DefaultPortLock::DefaultPortLock(int seconds) {
    fd_ = open("/run/lock/tarn-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    for (int waited = 0; fd_ >= 0; waited++) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        // One try every 200 ms makes five a second: 900 seconds allow 4500 waits, and 0 allows a
        // single try. An error other than a held lock ends the waiting at once.
        if (errno != EWOULDBLOCK || waited >= seconds * 5) break;
        if (waited == 0) std::fprintf(stderr, "waiting for a package test to end (port 8631)\n");
        usleep(200000);
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

DefaultPortLock::~DefaultPortLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) close(fd_);
}

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) fail("mkdtemp");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProcessResult run_process(const std::vector<std::string> &argv, const ProcessOptions &options) {
    // The pipes are this call's alone: a child another thread starts meanwhile must not
    // inherit them, or this call waits for the end of its output until that child ends.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) fail("pipe");
    flush_std();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (!options.stdin_file.empty()) {
            int fd = open(options.stdin_file.c_str(), O_RDONLY);
            if (fd < 0) _exit(126);
            dup2(fd, 0);
            close(fd);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // Removals come first, so a name given in both lists ends up set.
        for (const auto &name : options.unset_env) unsetenv(name.c_str());
        for (const auto &[name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv failed. _exit keeps the child from running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    // If the parent kept the write ends of the output pipes, its reads would never see end of
    // file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    const std::string &input = options.stdin_file.empty() ? options.stdin_data : std::string();
    size_t written = 0;
    if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    } else {
        // A blocking write to a full pipe could deadlock with a child that is itself waiting for
        // its output to be read.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        if (in_pipe[1] >= 0) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        auto drain = [&](int index, int fd, std::string &into, bool &open_flag) {
            // A hang-up also leads to a read, since data may remain in the pipe; only a read
            // without data closes the stream.
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) into.append(buffer, size_t(got));
            else open_flag = false;
        };
        drain(out_i, out_pipe[0], result.out, out_open);
        drain(err_i, err_pipe[0], result.err, err_open);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_pipe[1], input.data() + written, input.size() - written);
            if (put > 0) written += size_t(put);
            // Any error but a full pipe drops the rest of the input, so the pipe is closed below.
            if (put < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size()) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
    }
    // The child may end its outputs before taking all input; an open pipe could then keep it
    // reading while waitpid waits.
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Exit code 3 gives 3; death by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << data;
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Joins digits in pairs: for "1B", high holds 1, then 1 << 4 | 11 gives 27. Other characters are
// skipped, even between the two digits of a byte.
std::string unhex(const std::string &text) {
    std::string bytes;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) high = v;
        else {
            bytes += char(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits: " + text);
    return bytes;
}

} // namespace tarn_test
