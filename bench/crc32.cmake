# The packet CRC against the byte-at-a-time table, zlib and libdeflate.
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
tarn_add_bench(bench_crc32 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_crc32.cpp
               LIBS tarn_packet ZLIB::ZLIB PkgConfig::LIBDEFLATE)
target_include_directories(bench_crc32 PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
