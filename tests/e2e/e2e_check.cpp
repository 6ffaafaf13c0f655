// e2e-check RASTER STREAM: compares a printer stream with the CUPS raster it was made
// from (see stream_check.h). Prints the problems and exits 1 when there are any.
// e2e-check --pick-ppd MODELS_TSV: prints the PPD that the end-to-end runs use.
// e2e-check --device-ids MODELS_TSV: for every maker and model name of the catalogue, the
// device ID such a printer reports to CUPS ("MFG:Tarnwick;MDL:TR-80;") and the file name
// of its PPD on the packet path (the index's PPD of that name whose *Manufacturer is the
// maker), tab-separated.
// e2e-check --make-raster PATH SEED: writes a small compressed CUPS raster of its own for
// each SEED (1 or 2 pages of 72 bytes per line, 1 or 2 copies), with libcups' writer.
#include "stream_check.h"

#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>
#include <tarn/tarn_printer_model.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace {

int make_raster(const char *path, unsigned seed) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 2;
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    if (!raster) return 2;
    const unsigned pages = 1 + seed % 2;
    for (unsigned page = 0; page < pages; ++page) {
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        header.HWResolution[0] = header.HWResolution[1] = 203;
        header.NumCopies = 1 + (seed / 2) % 2;
        header.cupsBytesPerLine = 72;
        header.cupsWidth = 576;
        header.cupsHeight = 40 + (seed * 7 + page) % 50;
        header.cupsBitsPerColor = header.cupsBitsPerPixel = 1;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = CUPS_CSPACE_K;
        if (!cupsRasterWriteHeader2(raster, &header)) return 2;
        std::vector<unsigned char> pixels(size_t(header.cupsBytesPerLine) * header.cupsHeight);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (i / 72) % 5 == 0 ? 0 : (unsigned char)(i * (seed + 3) + page);
        if (cupsRasterWritePixels(raster, pixels.data(), unsigned(pixels.size())) != pixels.size()) return 2;
    }
    cupsRasterClose(raster);
    return close(fd) == 0 ? 0 : 2;
}

int device_ids(const char *index_path) {
    std::ifstream in(index_path);
    std::vector<std::pair<std::string, std::string>> packet_ppds; // name, path
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        if (fields.size() >= 6 && fields[0][0] != '#' && fields[5] == "packets")
            packet_ppds.push_back({fields[3], fields[4]});
    }
    std::set<std::pair<std::string, std::string>> seen;
    int status = 0;
    for (int i = 0; i < TARN_MODEL_BRIEF_COUNT; ++i) {
        const model_brief &row = model_brief_table[i];
        if (row.model == -1 || !seen.insert({row.manufacture, row.name}).second) continue;
        std::string found;
        for (const auto &[name, path] : packet_ppds) {
            if (name != row.name) continue;
            std::ifstream ppd(path);
            for (std::string line; std::getline(ppd, line);) {
                if (line == "*Manufacturer: \"" + std::string(row.manufacture) + "\"")
                    found = path.substr(path.rfind('/') + 1);
            }
        }
        if (found.empty()) {
            std::fprintf(stderr, "e2e-check: no PPD of %s %s in %s\n", row.manufacture, row.name, index_path);
            status = 1;
            continue;
        }
        std::printf("MFG:%s;MDL:%s;\t%s\n", row.manufacture, row.name, found.c_str());
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--device-ids") return device_ids(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--make-raster")
        return make_raster(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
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
        std::fputs("usage: e2e-check RASTER STREAM | --pick-ppd MODELS_TSV | --device-ids MODELS_TSV | "
                   "--make-raster PATH SEED\n", stderr);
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
