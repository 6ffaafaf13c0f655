// filter_bench_floor: the floor of any filter built on libcups, for bench/filter-bench.
//
//   filter_bench_floor job-id user title copies options [file]
//
// Opens the raster stream (the file, or standard input) with libcups' reader and copies
// every page's pixels to standard output, PRINTER_BUFFER_SIZE bytes at a time, as plain
// read and write calls: what any filter on libcups must do at the least. It is linked like
// the filter (the same libraries are loaded and relocated), so that the difference between
// the two is the filter's own work.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#include "util/printer_stream.h"

namespace {

bool write_all(const unsigned char *data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(STDOUT_FILENO, data, length);
        if (put <= 0) return false;
        data += put;
        length -= size_t(put);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    const int fd = argc > 6 ? open(argv[6], O_RDONLY) : 0;
    if (fd < 0) {
        std::perror(argv[6]);
        return 1;
    }
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (!raster) {
        std::fprintf(stderr, "filter_bench_floor: no raster stream\n");
        return 1;
    }
    std::vector<unsigned char> buffer(PRINTER_BUFFER_SIZE);
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(raster, &header)) {
        uint64_t left = uint64_t(header.cupsBytesPerLine) * header.cupsHeight;
        while (left > 0) {
            const unsigned part = unsigned(left < buffer.size() ? left : buffer.size());
            if (cupsRasterReadPixels(raster, buffer.data(), part) != part || !write_all(buffer.data(), part)) {
                std::fprintf(stderr, "filter_bench_floor: page cut short\n");
                return 1;
            }
            left -= part;
        }
    }
    cupsRasterClose(raster);
    return 0;
}
