// The web side of tarn-printer-sim, apart from the HTTP server that carries it:
//
//   GET  /                  the latest jobs' pictures, newest first, updating by itself
//   GET  /jobs.json         every job of this run, newest first
//   GET  /jobs/NNNN.EXT     a job's stream (bin), records (json) or picture (png)
//   GET  /state             the sensors and the status requests taken
//   POST /state             paper=ok|near-end|out, cover=closed|open, drawer=closed|open
//                           (a form, any of the three): all or nothing
//
// Only a number of a job of this run, of at most 9 digits, and one of the three
// extensions make a file name; nothing else of a request reaches the file system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "printer_sim.h"
#include "sim_jobs.h"

namespace tarn_sim {

// The longest request body taken (POST /state).
inline constexpr size_t max_body = 4096;

struct web_answer {
    unsigned status = 200;
    std::string type = "application/json";
    std::string body;
    std::string file; // when not empty, the answer is this file's bytes
};

struct site {
    virtual_printer &printer;
    const job_list &jobs;
    std::string dir;
    // Called after POST /state changed the sensors (the printer port sends automatic
    // status back).
    std::function<void()> changed;
};

web_answer route(site &site, std::string_view method, std::string_view path, std::string_view body);

// The sensors and counters as GET /state gives them.
std::string state_json(const virtual_printer &printer);

} // namespace tarn_sim
