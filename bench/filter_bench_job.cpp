// filter_bench_job: writes the synthetic raster job of bench/filter-bench with libcups'
// own raster writer (uncompressed, 1 bit per pixel, black, 203 dpi).
//
//   filter_bench_job PAGES BYTES_PER_LINE ROWS FILE
//
// Each page is bands of text-like rows (sparse glyph strokes) with blank gaps between
// them, as a receipt or label rendered by CUPS looks; every page differs a little, so
// that no stage can pass a page on by recognising the one before.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

namespace {

bool parse_count(const char *text, unsigned max, unsigned &value) {
    char *end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (!*text || *end || parsed == 0 || parsed > max) return false;
    value = unsigned(parsed);
    return true;
}

// One page: bands of 24 text rows, then 16 blank rows.
void fill_page(std::vector<unsigned char> &page, unsigned bytes_per_line, unsigned rows, unsigned page_number) {
    uint32_t state = 0x9E3779B9u * (page_number + 1);
    for (unsigned row = 0; row < rows; ++row) {
        unsigned char *line = page.data() + size_t(row) * bytes_per_line;
        const unsigned in_band = row % 40;
        if (in_band >= 24 || in_band < 2) {
            std::memset(line, 0, bytes_per_line);
            continue;
        }
        // A left margin and a ragged right end, strokes of a few bits in between.
        const unsigned margin = 2;
        const unsigned text_end = bytes_per_line - 2 - ((row / 40 + page_number) % (bytes_per_line / 3 + 1));
        for (unsigned x = 0; x < bytes_per_line; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = (x < margin || x >= text_end) ? 0 : (unsigned char)((state >> 24) & (state >> 16));
        }
    }
}

} // namespace

int main(int argc, char *argv[]) {
    unsigned pages = 0, bytes_per_line = 0, rows = 0;
    if (argc != 5 || !parse_count(argv[1], 100000, pages) || !parse_count(argv[2], 65535, bytes_per_line) ||
        !parse_count(argv[3], 100000000, rows)) {
        std::fprintf(stderr, "usage: filter_bench_job PAGES BYTES_PER_LINE ROWS FILE\n");
        return 1;
    }
    const int fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[4]);
        return 1;
    }
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!raster) {
        std::fprintf(stderr, "filter_bench_job: cupsRasterOpen failed\n");
        return 1;
    }
    std::vector<unsigned char> page(size_t(bytes_per_line) * rows);
    for (unsigned n = 0; n < pages; ++n) {
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        header.HWResolution[0] = header.HWResolution[1] = 203;
        header.PageSize[0] = unsigned(bytes_per_line * 8 * 72 / 203);
        header.PageSize[1] = unsigned(uint64_t(rows) * 72 / 203);
        header.NumCopies = 1;
        header.cupsWidth = bytes_per_line * 8;
        header.cupsHeight = rows;
        header.cupsBitsPerColor = 1;
        header.cupsBitsPerPixel = 1;
        header.cupsBytesPerLine = bytes_per_line;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = CUPS_CSPACE_K;
        fill_page(page, bytes_per_line, rows, n);
        if (!cupsRasterWriteHeader2(raster, &header) ||
            cupsRasterWritePixels(raster, page.data(), unsigned(page.size())) != page.size()) {
            std::fprintf(stderr, "filter_bench_job: cannot write page %u to %s\n", n + 1, argv[4]);
            return 1;
        }
    }
    cupsRasterClose(raster);
    if (close(fd) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
