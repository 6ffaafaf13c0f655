// e2e-check RASTER STREAM: compares a printer stream with the CUPS raster it was made
// from (see stream_check.h). Prints the problems and exits 1 when there are any.
// e2e-check --pick-ppd MODELS_TSV: prints the PPD that the end-to-end runs use.
#include "stream_check.h"

#include "capture.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--pick-ppd") {
        const std::string ppd = tarn_e2e::pick_ppd(argv[2]);
        if (ppd.empty()) {
            std::fprintf(stderr, "e2e-check: no ESC/POS model in %s\n", argv[2]);
            return 2;
        }
        std::printf("%s\n", ppd.c_str());
        return 0;
    }
    if (argc != 3) {
        std::fputs("usage: e2e-check RASTER STREAM | --pick-ppd MODELS_TSV\n", stderr);
        return 2;
    }
    std::string error;
    const auto pages = tarn_e2e::read_raster_pages(argv[1], error);
    if (!error.empty()) {
        std::fprintf(stderr, "e2e-check: %s\n", error.c_str());
        return 2;
    }
    const auto check = tarn_e2e::check_stream(pages, tarn_test::read_file(argv[2]));
    std::printf("raster: %zu pages; stream %s", pages.size(), check.summary.c_str());
    for (const std::string &p : check.problems)
        std::printf("problem: %s\n", p.c_str());
    return check.problems.empty() ? 0 : 1;
}
