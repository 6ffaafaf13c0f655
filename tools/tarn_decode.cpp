// tarn-decode: lists the framed packets and ESC/POS commands of a printer stream written
// by rastertotarn, with a summary. Exit status: 0 for a sound stream, 1 when a packet has a
// bad CRC or length or the stream is cut short, 2 for a usage or file error.
//
//   tarn-decode [--quiet] [--extract DIR] STREAM
//
// --extract DIR writes the raster data of every bitmap packet to DIR/bitmap-NNN.bin
// (NNN counting from 001 in stream order).
#include "stream_decode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage() {
    std::fputs("usage: tarn-decode [--quiet] [--extract DIR] STREAM\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string extract_dir;
    std::string path;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--extract") == 0 && i + 1 < argc)
            extract_dir = argv[++i];
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage();
        else if (path.empty())
            path = argv[i];
        else
            return usage();
    }
    if (path.empty())
        return usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tarn-decode: cannot open %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const tarn_tools::Decoded decoded = tarn_tools::decode_stream(stream);
    std::string text = tarn_tools::format_decoded(decoded);
    if (quiet)
        text = text.substr(text.rfind("summary:"));
    std::fputs(text.c_str(), stdout);
    for (const std::string &e : decoded.errors)
        std::fprintf(stderr, "tarn-decode: %s\n", e.c_str());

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
            if (!out) {
                std::fprintf(stderr, "tarn-decode: cannot write %s%s\n", extract_dir.c_str(), name);
                return 2;
            }
        }
    }
    return decoded.ok() ? 0 : 1;
}
