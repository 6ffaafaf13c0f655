// app-server: a server of the tests (app_server.h) for scripts: started as the package runs
// it (--packaged) or bare, with more "-o" settings, it prints
//
//   port PORT
//   system SYSTEM-URI
//   socket SOCKET-URI     (where root and the server's user administer)
//   files FOLDER          (where its file:// printers may write)
//
// and runs until its standard input ends; then it stops the server and, with --log FILE,
// writes what the server logged to FILE. Exit status 0, or 1 when the server did not start
// or did not stop cleanly.
#include "app_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tarn_app_test::Setup setup = tarn_app_test::Setup::bare;
    std::vector<std::string> extra;
    std::string log_file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--packaged") setup = tarn_app_test::Setup::packaged;
        else if (a == "-o" && i + 1 < argc) extra.push_back(argv[++i]);
        else if (a == "--log" && i + 1 < argc) log_file = argv[++i];
        else {
            std::fprintf(stderr, "usage: app-server [--packaged] [--log FILE] [-o NAME=VALUE]...\n");
            return 2;
        }
    }
    int status = 1;
    {
        tarn_app_test::AppServer server(extra, setup);
        if (server.running()) {
            std::printf("port %d\nsystem %s\nsocket %s\nfiles %s\n", server.port(), server.system_uri().c_str(),
                        server.socket_uri().c_str(), server.file_directory().c_str());
            std::fflush(stdout);
            char buffer[256];
            while (read(0, buffer, sizeof buffer) > 0) {
            }
            status = server.stop() == 0 ? 0 : 1;
        }
        if (!log_file.empty())
            std::ofstream(log_file) << server.log() << (setup == tarn_app_test::Setup::bare ? server.output() : "");
    }
    return status;
}
