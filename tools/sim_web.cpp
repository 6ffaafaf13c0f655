/*
 * Turns a request's method, path and body into an answer, without dealing with sockets. route()
 * picks the case by path: the built-in page, the state, the job list, or a job's file, for which
 * it returns only a path and leaves the reading to the caller. A posted form is checked in full by
 * apply_form() on a copy of the settings and only then stored in the printer, after which the
 * site's callback runs. The page's script uses the same routes.
 */
#include "sim_web.h"

#include <optional>

namespace tarn_sim {
namespace {

// The script asks for the state and the jobs once a second but rebuilds the list only when the
// JSON of the first 20 jobs differs from the last drawn, so pictures are not replaced at each
// round. A select that has the focus keeps its value, or a refresh would undo a choice being made.
// A change posts just that one field, so the server must take partial forms. Texts go in through
// textContent, so a job's error is not read as HTML.
constexpr const char *page = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>tarn-printer-sim</title>
<style>
body { font-family: sans-serif; margin: 1em 2em; background: #f4f4f4; }
header { display: flex; gap: 2em; align-items: baseline; flex-wrap: wrap; }
form { display: inline-flex; gap: .5em; align-items: baseline; }
#jobs { display: flex; flex-direction: column; gap: 1.5em; margin-top: 1em; }
figure { margin: 0; }
figure img { background: white; border: 1px solid #ccc; max-width: 100%; image-rendering: pixelated; }
figcaption { font-size: 90%; color: #333; margin-bottom: .3em; }
.failed { color: #a00; }
</style>
</head>
<body>
<header>
<h1>tarn-printer-sim</h1>
<form id="state">
<label>Paper <select name="paper"><option>ok</option><option>near-end</option><option>out</option></select></label>
<label>Cover <select name="cover"><option>closed</option><option>open</option></select></label>
<label>Drawer <select name="drawer"><option>closed</option><option>open</option></select></label>
<span id="model"></span>
</form>
</header>
<div id="jobs"><p>No job yet.</p></div>
<script>
"use strict";
const shown = 20;
const form = document.getElementById("state");
let drawn = "";
function text(tag, content, cls) {
  const e = document.createElement(tag);
  e.textContent = content;
  if (cls) e.className = cls;
  return e;
}
async function refresh() {
  try {
    const state = await (await fetch("/state")).json();
    for (const name of ["paper", "cover", "drawer"])
      if (document.activeElement !== form[name]) form[name].value = state[name];
    document.getElementById("model").textContent = state.model + ", " + state.status_requests + " status requests";
    const jobs = (await (await fetch("/jobs.json")).json()).jobs.slice(0, shown);
    const key = JSON.stringify(jobs);
    if (key === drawn) return;
    drawn = key;
    const list = document.getElementById("jobs");
    list.replaceChildren();
    if (jobs.length === 0) list.append(text("p", "No job yet."));
    for (const job of jobs) {
      const figure = document.createElement("figure");
      const caption = "Job " + job.number + ": " + job.state + ", " + job.bytes + " bytes, " +
          job.pages + " pages, " + job.faults + " faults, " + job.started;
      figure.append(text("figcaption", caption, job.state === "failed" ? "failed" : ""));
      if (job.error) figure.append(text("figcaption", job.error, "failed"));
      if (job.picture) {
        const img = document.createElement("img");
        img.src = job.picture;
        img.alt = "picture of job " + job.number;
        figure.append(img);
      }
      list.append(figure);
    }
  } catch (e) {
    // The printer went away; the next round tries again.
  }
}
form.addEventListener("change", async (event) => {
  const body = new URLSearchParams();
  body.set(event.target.name, event.target.value);
  await fetch("/state", { method: "POST", body });
  refresh();
});
refresh();
setInterval(refresh, 1000);
</script>
</body>
</html>
)";

web_answer error(unsigned status, const char *text) { return {status, "text/plain; charset=utf-8", std::string(text) + "\n", ""}; }

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One name or value of a form: '+' is a space, %XX a byte; nullopt for a broken escape.
std::optional<std::string> form_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Both digits must exist: in %41 the escape starts at 0 and 0 + 2 is below the size 3,
            // while %4 has size 2 and is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The sensors after the form `body` is applied to `state`; nullopt with `why` for a name
// or a value that is none of the state's.
std::optional<sensors> apply_form(sensors state, std::string_view body, bool &drawer_named, std::string &why) {
    // state is a copy, so a bad pair after good ones changes nothing for the caller. A name given
    // twice takes its last value, and an empty body returns the state as it was.
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        // From paper=out&drawer=open the first round takes paper=out and leaves drawer=open;
        // without an ampersand the rest becomes empty and the loop ends.
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const auto name = form_decode(pair.substr(0, eq));
        const auto value = form_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) {
            why = "a broken %-escape";
            return std::nullopt;
        }
        if (*name == "paper") {
            const auto paper = paper_from(*value);
            if (!paper) {
                why = "paper is ok, near-end or out";
                return std::nullopt;
            }
            state.paper = *paper;
        } else if (*name == "cover" || *name == "drawer") {
            const auto open = open_from(*value);
            if (!open) {
                why = "cover and drawer are closed or open";
                return std::nullopt;
            }
            (*name == "cover" ? state.cover_open : state.drawer_open) = *open;
            drawer_named = drawer_named || *name == "drawer";
        } else {
            why = "the state has paper, cover and drawer";
            return std::nullopt;
        }
    }
    return state;
}

// "/jobs/0012.png": the job's number and the file's extension, when both are of this
// run's files; nothing else names a file.
std::optional<std::string> job_path(const site &site, std::string_view path) {
    constexpr std::string_view prefix = "/jobs/";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    path.remove_prefix(prefix.size());
    const size_t dot = path.find('.');
    // The dot's position is the count of digits: none, or more than 9, is refused, so the number
    // stays at most 999999999 and cannot overflow a 32-bit unsigned.
    if (dot == 0 || dot == std::string_view::npos || dot > 9) return std::nullopt;
    unsigned number = 0;
    for (const char c : path.substr(0, dot)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + unsigned(c - '0');
    }
    const std::string_view extension = path.substr(dot + 1);
    // ext points to one of three literals and the name is built anew from the number, so no text
    // of the request enters the path: /jobs/12.png and /jobs/0012.png both give 0012.png.
    const char *ext = extension == "bin" ? "bin" : extension == "json" ? "json" : extension == "png" ? "png" : nullptr;
    const auto job = site.jobs.find(number);
    if (!ext || !job) return std::nullopt;
    // The records and the picture are there once the job has ended.
    if (job->state == job::phase::receiving && ext[0] != 'b') return std::nullopt;
    if (ext[0] == 'p' && !job->picture) return std::nullopt;
    return site.dir + "/" + job_file(number, ext);
}

} // namespace

std::string state_json(const virtual_printer &printer) {
    // now() counts a drawer opened by a pulse, so this can say open while settings() says closed.
    const sensors s = printer.now();
    // Quotes, backslashes and control characters are dropped rather than escaped, so the name
    // cannot end the JSON string early.
    std::string model;
    for (const char c : printer.model().name)
        if (c != '"' && c != '\\' && uint8_t(c) >= 0x20) model += c;
    return std::string("{\"paper\":\"") + paper_name(s.paper) + "\",\"cover\":\"" + (s.cover_open ? "open" : "closed") +
           "\",\"drawer\":\"" + (s.drawer_open ? "open" : "closed") + "\",\"model\":\"" + model +
           "\",\"status_requests\":" + std::to_string(printer.requests()) + "}\n";
}

web_answer route(site &site, std::string_view method, std::string_view path, std::string_view body) {
    const bool get = method == "GET" || method == "HEAD";
    if (path == "/state") {
        if (method == "POST") {
            if (body.size() > max_body) return error(413, "the form is too long");
            std::string why;
            bool drawer_named = false;
            // Starts from settings(), not now(): otherwise a form that names only the paper during
            // a pulse would store the pulse's open drawer as a set one, and it would stay open.
            const auto state = apply_form(site.printer.settings(), body, drawer_named, why);
            if (!state) return error(400, why.c_str());
            // With drawer_named false a pulse that is running goes on.
            site.printer.set(*state, drawer_named);
            // Runs after the sensors are stored, so that it finds the new state; calling an empty
            // std::function would throw.
            if (site.changed) site.changed();
            return {200, "application/json", state_json(site.printer), ""};
        }
        if (get) return {200, "application/json", state_json(site.printer), ""};
        return error(405, "GET or POST");
    }
    // The other paths only read, so a POST to them gets 405 even when the path does not exist.
    if (!get) return error(405, "GET");
    if (path == "/") return {200, "text/html; charset=utf-8", page, ""};
    if (path == "/jobs.json") return {200, "application/json", site.jobs.json(), ""};
    // A number not in the list, a file not ready and a picture that was not drawn all end in the
    // same 404.
    if (const auto file = job_path(site, path)) {
        const std::string_view name = *file;
        const char *type = name.ends_with(".png")    ? "image/png"
                           : name.ends_with(".json") ? "application/json"
                                                     : "application/octet-stream";
        return {200, type, "", *file};
    }
    return error(404, "not found");
}

} // namespace tarn_sim
