// tarn-decode: lists the framed packets and ESC/POS commands of a printer stream written
// by rastertotarn or a program built on libtarn, checks every packet, and can draw what
// the printer would print.
//
//   tarn-decode [--quiet] [--json] [--png FILE] [--width DOTS] [--kanji] [--extract DIR] STREAM
//
// STREAM "-" is standard input.
// Exit status: 0 for a sound stream, 1 for a malformed one (each fault is also written to
// standard error with its byte offset), 2 for a usage or file error.
#include "stream_decode.h"
#include "stream_render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

constexpr const char *usage_text =
    "usage: tarn-decode [--quiet] [--json] [--png FILE] [--width DOTS] [--kanji] [--extract DIR]\n"
    "                   STREAM|-\n"
    "  --quiet        the summary line only\n"
    "  --json         the listing as one JSON document\n"
    "  --png FILE     the picture of what the printer would print\n"
    "  --width DOTS   the paper of the picture, in dots (384 for 58 mm, 576 for 80 mm)\n"
    "  --kanji        the printer starts in Kanji mode (GB18030), as Chinese models do\n"
    "  --extract DIR  the data of every bitmap packet as DIR/bitmap-NNN.bin\n";

int usage() {
    std::fputs(usage_text, stderr);
    return 2;
}

int file_error(const std::string &what) {
    std::fprintf(stderr, "tarn-decode: %s\n", what.c_str());
    return 2;
}

// The whole stream, from the file or, for "-", from standard input. A file's size is
// known beforehand: the stream is read into a block of that size, not into one that
// doubles as it fills.
bool read_stream(const std::string &path, std::string &stream) {
    FILE *in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        file_error("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        stream.reserve(size_t(st.st_size));
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) stream.append(block, n);
    const bool failed = std::ferror(in) != 0;
    const int saved = errno;
    if (in != stdin) std::fclose(in);
    if (failed) file_error("cannot read " + path + ": " + std::strerror(saved));
    return !failed;
}

// Writes the data of one bitmap packet as DIR/bitmap-NNN.bin; false with `error` set.
bool extract_bitmap(const std::string &stream, const tarn_tools::record &r, int n,
                    const std::string &dir, std::string &error) {
    char name[32];
    std::snprintf(name, sizeof name, "/bitmap-%03d.bin", n);
    std::ofstream out(dir + name, std::ios::binary);
    out.write(stream.data() + r.data_offset, std::streamsize(r.data_length));
    out.close();
    if (out) return true;
    error = "cannot write " + dir + name;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    std::string extract_dir;
    std::string png_path;
    tarn_tools::picture_options picture_options;
    tarn_tools::decode_options decode_options;
    std::string path;
    bool quiet = false;
    bool json = false;
    bool have_path = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if ((arg == "--extract" || arg == "--png") && i + 1 < argc) {
            (arg == "--png" ? png_path : extract_dir) = argv[++i];
        } else if (arg == "--width" && i + 1 < argc) {
            // Dots across the paper: 1 to the widest picture PNG readers take.
            char *end = nullptr;
            errno = 0;
            const long dots = std::strtol(argv[++i], &end, 10);
            if (errno || end == argv[i] || *end || dots < 1 ||
                dots > long(tarn_tools::max_picture_side - tarn_tools::margin_width))
                return usage();
            picture_options.paper_width = uint32_t(dots);
        }
        else if (arg == "--kanji")
            decode_options.kanji = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--json")
            json = true;
        else if (arg == "--" && i + 2 == argc && !have_path)
            path = argv[++i], have_path = true;
        else if (arg.size() > 1 && arg[0] == '-')  // "-" alone is standard input
            return usage();
        else if (!have_path)
            path = arg, have_path = true;
        else
            return usage();
    }
    if (!have_path || path.empty() || (quiet && json)) return usage();

    std::string stream;
    if (!read_stream(path, stream)) return 2;

    // Every record goes out as soon as it is decoded (to the listing, the picture's
    // layout and the extracted files) and is not kept: memory stays that of the stream.
    static char out_buffer[1 << 16];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    std::unique_ptr<tarn_tools::picture_maker> picture_maker;
    if (!png_path.empty()) picture_maker = std::make_unique<tarn_tools::picture_maker>(picture_options);
    std::string extract_error;
    int extracted = 0;
    if (json) std::fputs(tarn_tools::json_start().c_str(), stdout);
    const tarn_tools::decoded decoded = tarn_tools::decode_stream(
        stream,
        [&](const tarn_tools::record &r, size_t index) {
            if (json)
                std::fputs(tarn_tools::json_record(r, index).c_str(), stdout);
            else if (!quiet)
                std::fputs(tarn_tools::format_record(r).c_str(), stdout);
            if (picture_maker) picture_maker->record(r, index);
            if (!extract_dir.empty() && extract_error.empty() && r.packet_class == 4 &&
                r.type == tarn_tools::record::kind::packet && r.seq >= 0 && r.error.empty())
                extract_bitmap(stream, r, ++extracted, extract_dir, extract_error);
        },
        decode_options);
    const std::string tail = json    ? tarn_tools::json_end(decoded)
                             : quiet ? tarn_tools::format_summary(decoded)
                                     : tarn_tools::format_tail(decoded);
    std::fputs(tail.c_str(), stdout);
    for (const tarn_tools::fault &f : decoded.faults)
        std::fprintf(stderr, "tarn-decode: %s\n", tarn_tools::format_fault(f).c_str());
    if (decoded.fault_count > decoded.faults.size())
        std::fprintf(stderr, "tarn-decode: %zu more faults not listed\n",
                     decoded.fault_count - decoded.faults.size());

    // The picture, laid out while the stream was listed, drawn into the PNG row by row.
    if (picture_maker) {
        tarn_tools::picture_layout layout;
        std::string error;
        if (!picture_maker->finish(layout, error) ||
            !tarn_tools::write_stream_png(stream, decode_options, layout, png_path, error))
            return file_error(error);
    }
    if (!extract_error.empty()) return file_error(extract_error);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return file_error("cannot write the listing");
    return decoded.ok() ? 0 : 1;
}
