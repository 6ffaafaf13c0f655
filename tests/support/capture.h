// Test helpers: capture what a piece of code writes to a file descriptor, and run a
// program as a black box.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarn_test {

// Redirects `fd` (1 or 2, say) into a temporary file from construction until take().
// stdio buffers of stdout/stderr are flushed on both ends.
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture &) = delete;
    FdCapture &operator=(const FdCapture &) = delete;
    // Ends the capture (restoring the descriptor) and returns what was written.
    std::string take();

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
    bool done_ = false;
};

// A directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// While it lives, the machine's lock that a package test holds as it runs the installed
// service on the application's default port (8631): a test that takes that port waits
// for a package test of another tree to end rather than take the port from under it.
// Without the lock (no /run/lock to write, or still held after `seconds`) it goes on.
class DefaultPortLock {
public:
    explicit DefaultPortLock(int seconds = 900);
    ~DefaultPortLock();
    DefaultPortLock(const DefaultPortLock &) = delete;
    DefaultPortLock &operator=(const DefaultPortLock &) = delete;

private:
    int fd_ = -1;
};

struct ProcessResult {
    int status = -1;        // exit status, or 128 + signal number
    std::string out;        // standard output
    std::string err;        // standard error
};

struct ProcessOptions {
    std::string stdin_data;                    // fed to standard input
    std::string stdin_file;                    // or: this file on standard input
    std::map<std::string, std::string> env;    // set in the child
    std::vector<std::string> unset_env;        // removed in the child
    std::string cwd;
};

// Runs argv[0] (a path) with argv, waits for it and returns what it printed.
ProcessResult run_process(const std::vector<std::string> &argv, const ProcessOptions &options = {});

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
// "1b 40 0a" for the bytes 1B 40 0A; helps failure messages.
std::string hex(const std::string &bytes);
// Parses "1B 40 0A" (blanks optional) into bytes.
std::string unhex(const std::string &text);

} // namespace tarn_test
