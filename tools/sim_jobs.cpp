/*
 * Keeps a job on disk while its bytes arrive and finishes it afterwards. next_job_number() gives a
 * starting number, job_files claims a .bin and .json pair and appends to both, and once they are
 * closed finish_job() maps the .bin, decodes it from the start, ends the listing, draws the
 * picture and fills in the counts. The job structs live apart from the files, in a job_list that
 * copies them in and out under its mutex, so a change to a job shows there only after another
 * put().
 */
#include "sim_jobs.h"

#include "stream_decode.h"
#include "stream_render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_sim {
namespace {

void json_text(std::string &out, const char *key, const std::string &text) {
    out += '"';
    out += key;
    out += "\":\"";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += "\",";
}

void json_number(std::string &out, const char *key, uint64_t value) {
    out += '"';
    out += key;
    out += "\":" + std::to_string(value) + ",";
}

const char *phase_name(job::phase p) {
    switch (p) {
    case job::phase::receiving: return "receiving";
    case job::phase::done: return "done";
    case job::phase::failed: return "failed";
    }
    return "failed";
}

// A file's bytes, mapped for reading; empty for an empty file.
class mapped_file {
public:
    // The descriptor is needed only until the mapping exists, so it is closed before returning.
    // mmap refuses a length of 0, which is why an empty file is left unmapped and bytes() then
    // points at an empty literal.
    bool open(const std::string &path, std::string &error) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        size_ = size_t(st.st_size);
        if (size_ > 0) {
            void *p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                size_ = 0;
                close(fd);
                return false;
            }
            data_ = static_cast<const char *>(p);
        }
        close(fd);
        return true;
    }
    ~mapped_file() {
        if (data_) munmap(const_cast<char *>(data_), size_);
    }
    std::string_view bytes() const { return {data_ ? data_ : "", size_}; }

private:
    const char *data_ = nullptr;
    size_t size_ = 0;
};

// A file written under a temporary name beside `path` and renamed over it once whole.
class whole_file {
public:
    // mkstemp replaces the six X in place, so temporary_ holds the real name from here on. Being
    // in the same folder keeps the later rename within one file system, where it replaces the old
    // file in one step.
    bool open(const std::string &path, std::string &error) {
        path_ = path;
        temporary_ = path + ".XXXXXX";
        const int fd = mkstemp(temporary_.data());
        file_ = fd < 0 ? nullptr : fdopen(fd, "w");
        if (!file_) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            if (fd >= 0) {
                close(fd);
                unlink(temporary_.c_str());
            }
            return false;
        }
        // mkstemp makes the file readable by its owner alone; this lets others read it.
        fchmod(fd, 0644);
        return true;
    }
    void write(const std::string &text) {
        if (file_ && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = errno;
    }
    bool close_and_rename(std::string &error) {
        bool ok = file_ && !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
        const int saved = failed_ ? failed_ : errno;
        if (file_ && std::fclose(file_) != 0) ok = false;
        file_ = nullptr;
        if (ok && std::rename(temporary_.c_str(), path_.c_str()) == 0) return true;
        error = "cannot write " + path_ + ": " + std::strerror(ok ? errno : saved);
        unlink(temporary_.c_str());
        return false;
    }
    // Without a finished close_and_rename() the temporary file is removed, and the file at path_
    // stays as it was.
    ~whole_file() {
        if (file_) {
            std::fclose(file_);
            unlink(temporary_.c_str());
        }
    }

private:
    std::string path_, temporary_;
    FILE *file_ = nullptr;
    int failed_ = 0;
};

} // namespace

std::string job_file(unsigned number, const char *extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u.%s", number, extension);
    return name;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A known number is replaced where it stands, so updates do not change the order. A number already
// dropped from the front counts as new and goes to the back.
void job_list::put(const job &job) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (tarn_sim::job &j : jobs_)
        if (j.number == job.number) {
            j = job;
            return;
        }
    jobs_.push_back(job);
    while (jobs_.size() > kept_) jobs_.pop_front();
}

// Returns a copy, so the caller can read it after the lock is released while put() replaces the
// original.
std::optional<job> job_list::find(unsigned number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const job &j : jobs_)
        if (j.number == number) return j;
    return std::nullopt;
}

std::string job_json(const job &j) {
    std::string out = "{";
    json_number(out, "number", j.number);
    json_text(out, "state", phase_name(j.state));
    json_number(out, "bytes", j.bytes);
    json_number(out, "pages", uint64_t(j.pages));
    json_number(out, "packets", uint64_t(j.packets));
    json_number(out, "commands", uint64_t(j.commands));
    json_number(out, "unknown_bytes", j.unknown_bytes);
    json_number(out, "faults", j.faults);
    json_text(out, "stream", "/jobs/" + job_file(j.number, "bin"));
    // finish_job() ends the listing, so while the job is still receiving it is not complete JSON
    // and gets no link.
    if (j.state != job::phase::receiving) json_text(out, "records", "/jobs/" + job_file(j.number, "json"));
    if (j.picture) json_text(out, "picture", "/jobs/" + job_file(j.number, "png"));
    json_text(out, "started", j.started);
    if (!j.ended.empty()) json_text(out, "ended", j.ended);
    if (!j.error.empty()) json_text(out, "error", j.error);
    // Each member ended in a comma; the last comma becomes the brace. The unconditional members
    // guarantee that there is one.
    out.back() = '}';
    return out;
}

std::string job_list::json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{\"jobs\":[";
    for (auto j = jobs_.rbegin(); j != jobs_.rend(); ++j) {
        if (j != jobs_.rbegin()) out += ',';
        out += job_json(*j);
    }
    return out + "]}\n";
}

// A folder that cannot be opened counts as empty and gives 1. With 0007.bin and 0012.bin the
// result is 13.
unsigned next_job_number(const std::string &dir) {
    unsigned highest = 0;
    DIR *d = opendir(dir.c_str());
    while (const dirent *e = d ? readdir(d) : nullptr) {
        const std::string_view name = e->d_name;
        // Four to nine digits and .bin make 8 to 13 characters; nine digits still fit a 32-bit
        // unsigned.
        if (name.size() < 8 || name.size() > 13 || name.substr(name.size() - 4) != ".bin") continue;
        unsigned n = 0;
        bool digits = true;
        for (const char c : name.substr(0, name.size() - 4)) {
            digits = digits && c >= '0' && c <= '9';
            n = n * 10 + unsigned(c - '0');
        }
        // Leaving out 999999999 keeps the result within nine digits, the longest number this scan
        // and job_path() read.
        if (digits && n > highest && n < 999999999) highest = n;
    }
    if (d) closedir(d);
    return highest + 1;
}

job_files::~job_files() {
    std::string ignored;
    close(ignored);
}

// O_EXCL makes the check and the creation one step, so two processes cannot take the same number.
// When 0005.bin is new but 0005.json exists, the new .bin is removed and 0006 is tried; number
// ends at the one taken.
bool job_files::create(const std::string &dir, unsigned &number, std::string &error) {
    for (;; ++number) {
        bin_path_ = dir + "/" + job_file(number, "bin");
        json_path_ = dir + "/" + job_file(number, "json");
        bin_ = open(bin_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (bin_ < 0 && errno == EEXIST) continue;
        if (bin_ < 0) break;
        json_ = open(json_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (json_ >= 0) return true;
        const int saved = errno;
        ::close(bin_);
        bin_ = -1;
        unlink(bin_path_.c_str());
        errno = saved;
        if (saved != EEXIST) {
            error = "cannot write " + json_path_ + ": " + std::strerror(saved);
            return false;
        }
    }
    error = "cannot write " + bin_path_ + ": " + std::strerror(errno);
    return false;
}

bool job_files::add(int fd, const std::string &path, std::string_view bytes, std::string &error) {
    // write may take fewer bytes than given, so the rest is tried again; an interruption by a
    // signal is no error, and a result of 0 is reported as a full disk.
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool job_files::add_stream(std::string_view bytes, std::string &error) { return add(bin_, bin_path_, bytes, error); }

bool job_files::add_records(std::string_view listing, std::string &error) {
    return add(json_, json_path_, listing, error);
}

bool job_files::close(std::string &error) {
    // Both are closed even when the first fails, and the first error is the one reported.
    bool ok = true;
    for (int *fd : {&bin_, &json_}) {
        if (*fd >= 0 && ::close(*fd) != 0 && ok) {
            error = "cannot write " + (fd == &bin_ ? bin_path_ : json_path_) + ": " + std::strerror(errno);
            ok = false;
        }
        *fd = -1;
    }
    return ok;
}

bool finish_job(const std::string &dir, job &j, const tarn_tools::picture_options &picture, bool relist) {
    const std::string base = dir + "/";
    mapped_file stream;
    if (!stream.open(base + job_file(j.number, "bin"), j.error)) return false;

    whole_file records;
    if (relist && !records.open(base + job_file(j.number, "json"), j.error)) return false;
    tarn_tools::picture_maker sizing(picture);
    if (relist) records.write(tarn_tools::json_start());
    const tarn_tools::decoded decoded =
        tarn_tools::decode_stream(stream.bytes(), [&](const tarn_tools::record &r, size_t index) {
            if (relist) records.write(tarn_tools::json_record(r, index));
            sizing.record(r, index);
        });
    if (relist) {
        records.write(tarn_tools::json_end(decoded));
        if (!records.close_and_rename(j.error)) return false;
    } else {
        const std::string path = base + job_file(j.number, "json");
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string tail = tarn_tools::json_end(decoded);
        const bool written = fd >= 0 && write(fd, tail.data(), tail.size()) == ssize_t(tail.size());
        if (!written || close(fd) != 0) {
            j.error = "cannot write " + path + ": " + std::strerror(errno);
            // When close itself failed, the descriptor must not be closed a second time.
            if (fd >= 0 && !written) close(fd);
            return false;
        }
    }
    // Filled in before the picture, so a job without one still has its counts.
    j.bytes = decoded.bytes;
    j.pages = decoded.page_headers;
    j.packets = decoded.packets;
    j.commands = decoded.commands;
    j.unknown_bytes = decoded.unknown_bytes;
    j.faults = decoded.fault_count;

    // A picture beyond the limits is none; a file that cannot be written fails the job.
    tarn_tools::picture_layout layout;
    std::string error;
    if (!sizing.finish(layout, error)) {
        j.error = "no picture: " + error;
        return true;
    }
    if (!tarn_tools::write_stream_png(stream.bytes(), {}, layout, base + job_file(j.number, "png"), j.error)) return false;
    // Set only once the file is written, since job_json() and job_path() offer the picture by this
    // flag.
    j.picture = true;
    return true;
}

} // namespace tarn_sim
