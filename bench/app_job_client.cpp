// The client of the application benchmark: prints one PWG raster job after another on a
// printer whose device is a folder, and times each from its submission until the job is
// completed and its output file closed (inotify's IN_CLOSE_WRITE in the folder). The files
// are removed as they come, so that the folder stays small.
//
//   app_job_client PRINTER-URI FOLDER FILE JOBS
//
// Prints one line per 1,000 jobs (and at the end) with the median of those jobs, then
// "median_ms=M first_ms=F last_ms=L" (F: jobs 10 to 109, L: the last 100, when there are
// as many). Exits 1, saying why, when a job did not complete or its file was not closed:
// a benchmark that timed nothing must not pass for one that timed something.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "app_job_client: %s\n", why.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

ipp_t *request(ipp_op_t op, const char *uri) {
    ipp_t *r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
    return r;
}

int submit(http_t *http, const char *uri, const char *resource, const std::string &document) {
    ipp_t *r = request(IPP_OP_PRINT_JOB, uri);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    if (cupsSendRequest(http, r, resource, document.size()) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http, document.data(), document.size()) != HTTP_STATUS_CONTINUE) {
        ippDelete(r);
        fail(std::string("Print-Job could not be sent: ") + cupsLastErrorString());
    }
    ipp_t *answer = cupsGetResponse(http, resource);
    ippDelete(r);
    const int id = ippGetInteger(ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER), 0);
    const ipp_status_t status = ippGetStatusCode(answer);
    ippDelete(answer);
    if (status > IPP_STATUS_OK_CONFLICTING || id <= 0)
        fail(std::string("Print-Job failed: ") + ippErrorString(status) + " " + cupsLastErrorString());
    return id;
}

ipp_t *job_state_request(const char *uri, int id) {
    ipp_t *r = request(IPP_OP_GET_JOB_ATTRIBUTES, uri);
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    return r;
}

int job_state(http_t *http, const char *uri, const char *resource, int id) {
    ipp_t *answer = cupsDoRequest(http, job_state_request(uri, id), resource);
    // The server may close the connection after a streamed Print-Job.
    if (!answer && httpReconnect2(http, 30000, nullptr) == 0)
        answer = cupsDoRequest(http, job_state_request(uri, id), resource);
    const int state = ippGetInteger(ippFindAttribute(answer, "job-state", IPP_TAG_ENUM), 0);
    const ipp_status_t status = answer ? ippGetStatusCode(answer) : cupsLastError();
    ippDelete(answer);
    if (state == 0)
        fail("Get-Job-Attributes of job " + std::to_string(id) + " failed: " + ippErrorString(status) + " " +
             cupsLastErrorString());
    return state;
}

// Waits (at most 10 s) for a file of the folder to be closed after writing; removes the
// files closed. False when none was.
bool wait_for_close(int watch, const std::string &folder) {
    const auto until = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < until) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        bool closed = false;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            if ((e->mask & IN_CLOSE_WRITE) && e->len > 0) {
                closed = true;
                unlink((folder + "/" + e->name).c_str());
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
        if (closed) return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) fail("usage: app_job_client PRINTER-URI FOLDER FILE JOBS");
    const char *uri = argv[1];
    const std::string folder = argv[2];
    const int jobs = std::atoi(argv[4]);
    if (jobs < 1) fail("JOBS must be at least 1");
    std::ifstream in(argv[3], std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (document.empty()) fail(std::string("cannot read ") + argv[3]);

    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        fail(std::string("bad printer URI ") + uri);
    http_t *http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) fail(std::string("cannot connect to ") + uri);

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE) < 0)
        fail("cannot watch " + folder + ": " + std::strerror(errno));

    std::vector<double> ms;
    ms.reserve(size_t(jobs));
    for (int i = 1; i <= jobs; ++i) {
        const auto start = clock_type::now();
        const int id = submit(http, uri, resource, document);
        int state;
        while ((state = job_state(http, uri, resource, id)) < IPP_JSTATE_CANCELED) usleep(200);
        if (state != IPP_JSTATE_COMPLETED) fail("job " + std::to_string(id) + " ended in state " + std::to_string(state));
        if (!wait_for_close(watch, folder)) fail("job " + std::to_string(id) + " completed, but no output file was closed");
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        if (i % 1000 == 0)
            std::printf("jobs %5d-%5d: median %.3f ms\n", i - 999, i,
                        median(std::vector<double>(ms.end() - 1000, ms.end())));
    }
    const size_t n = ms.size();
    const double first = n >= 109 ? median(std::vector<double>(ms.begin() + 9, ms.begin() + 109)) : median(ms);
    const double last = n >= 209 ? median(std::vector<double>(ms.end() - 100, ms.end())) : median(ms);
    std::printf("median_ms=%.3f first_ms=%.3f last_ms=%.3f\n", median(ms), first, last);
    httpClose(http);
    return 0;
}
