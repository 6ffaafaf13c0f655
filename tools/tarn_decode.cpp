// tarn-decode: lists the framed packets and ESC/POS commands of a printer stream written
// by rastertotarn or a program built on libtarn, checks every packet, and can draw what
// the printer would print.
//
//   tarn-decode [--quiet] [--json] [--png FILE] [--extract DIR] STREAM
//
// STREAM "-" is standard input.
// Exit status: 0 for a sound stream, 1 for a malformed one (each fault is also written to
// standard error with its byte offset), 2 for a usage or file error.
#include "stream_decode.h"
#include "stream_render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char *usage_text =
    "usage: tarn-decode [--quiet] [--json] [--png FILE] [--extract DIR] STREAM|-\n"
    "  --quiet        the summary line only\n"
    "  --json         the listing as one JSON document\n"
    "  --png FILE     the picture of what the printer would print\n"
    "  --extract DIR  the data of every bitmap packet as DIR/bitmap-NNN.bin\n";

int usage() {
    std::fputs(usage_text, stderr);
    return 2;
}

int file_error(const std::string &what) {
    std::fprintf(stderr, "tarn-decode: %s\n", what.c_str());
    return 2;
}

// The whole stream, from the file or, for "-", from standard input.
bool read_stream(const std::string &path, std::string &stream) {
    FILE *in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        file_error("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) stream.append(block, n);
    const bool failed = std::ferror(in) != 0;
    const int saved = errno;
    if (in != stdin) std::fclose(in);
    if (failed) file_error("cannot read " + path + ": " + std::strerror(saved));
    return !failed;
}

} // namespace

int main(int argc, char **argv) {
    std::string extract_dir;
    std::string png_path;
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
        if ((arg == "--extract" || arg == "--png") && i + 1 < argc)
            (arg == "--png" ? png_path : extract_dir) = argv[++i];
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

    const tarn_tools::Decoded decoded = tarn_tools::decode_stream(stream);
    const std::string text = json    ? tarn_tools::format_json(decoded)
                             : quiet ? tarn_tools::format_summary(decoded)
                                     : tarn_tools::format_decoded(decoded);
    std::fputs(text.c_str(), stdout);
    for (const tarn_tools::Fault &f : decoded.faults)
        std::fprintf(stderr, "tarn-decode: %s\n", tarn_tools::format_fault(f).c_str());

    if (!png_path.empty()) {
        tarn_tools::Picture picture;
        std::string error;
        if (!tarn_tools::render_stream(stream, decoded, picture, error) ||
            !tarn_tools::write_png(picture, png_path, error))
            return file_error(error);
    }
    if (!extract_dir.empty()) {
        int n = 0;
        for (const tarn_tools::Record &r : decoded.records) {
            if (r.packet_class != 4 || r.type != tarn_tools::Record::Type::packet ||
                r.seq < 0 || !r.error.empty())
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "/bitmap-%03d.bin", ++n);
            std::ofstream out(extract_dir + name, std::ios::binary);
            out.write(stream.data() + r.data_offset, std::streamsize(r.data_length));
            out.close();
            if (!out) return file_error("cannot write " + extract_dir + name);
        }
    }
    if (std::fflush(stdout) != 0) return file_error("cannot write the listing");
    return decoded.ok() ? 0 : 1;
}
