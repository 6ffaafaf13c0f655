// The jobs tarn-printer-sim took: DIR/NNNN.bin with the bytes of each and DIR/NNNN.json
// with its decoded records (as tarn-decode --json writes them), both written as they
// arrive, and once the job has ended DIR/NNNN.png, its picture (as tarn-decode --png draws
// it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "stream_render.h"

namespace tarn_sim {

struct job {
    enum class phase { receiving, done, failed };
    unsigned number = 0;
    phase state = phase::receiving;
    uint64_t bytes = 0;
    int64_t pages = 0;      // page header packets
    int64_t packets = 0;
    int64_t commands = 0;
    uint64_t unknown_bytes = 0;
    uint64_t faults = 0;
    bool picture = false;   // DIR/NNNN.png was written
    std::string started;    // UTC, "2026-01-02T03:04:05Z"
    std::string ended;
    std::string error;      // why the job failed, or what is missing (the picture)
};

// "0001.bin" for job 1 (at least four digits).
std::string job_file(unsigned number, const char *extension);

// The jobs of this run, newest last; the oldest go beyond `kept`.
class job_list {
public:
    explicit job_list(size_t kept = 1000) : kept_(kept) {}
    void put(const job &job);   // adds the job, or replaces the one of its number
    std::optional<job> find(unsigned number) const;
    // {"jobs": [...]}, newest first.
    std::string json() const;

private:
    const size_t kept_;
    mutable std::mutex mutex_;
    std::deque<job> jobs_;
};

// One job's JSON object, as jobs.json lists it.
std::string job_json(const job &job);

// The number after the highest NNNN.bin in `dir` (1 in an empty folder), so that a run
// never writes over the jobs of an earlier one.
unsigned next_job_number(const std::string &dir);

// The two files of a job while it arrives.
class job_files {
public:
    job_files() = default;
    ~job_files();
    job_files(const job_files &) = delete;
    job_files &operator=(const job_files &) = delete;

    // Makes DIR/NNNN.bin and DIR/NNNN.json for the first NNNN from `number` on that names
    // neither yet (never over another's files); false with `error` set.
    bool create(const std::string &dir, unsigned &number, std::string &error);
    bool add_stream(std::string_view bytes, std::string &error);
    bool add_records(std::string_view listing, std::string &error);
    // Closes both; false with `error` when what was written did not reach the disk.
    bool close(std::string &error);

private:
    bool add(int fd, const std::string &path, std::string_view bytes, std::string &error);
    std::string bin_path_, json_path_;
    int bin_ = -1, json_ = -1;
};

// Decodes DIR/NNNN.bin once it is whole: ends DIR/NNNN.json with the page checks, faults
// and summary (or writes it anew from its first record when `relist`), writes the picture
// DIR/NNNN.png (the paper as `picture` says), whole or not at all, and fills in the job's
// counts. False with `job.error`
// set when a file could not be written; a picture that cannot be drawn (larger than the
// picture's limits) is no failure: `job.picture` stays false and `job.error` says why.
bool finish_job(const std::string &dir, job &job, const tarn_tools::picture_options &picture, bool relist = false);

// The time now as "2026-01-02T03:04:05Z".
std::string utc_now();

} // namespace tarn_sim
