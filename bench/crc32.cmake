# Benchmark of the packet CRC (src/filter/packet.h, header-only).
tarn_add_bench(bench_crc32 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_crc32.cpp)
target_include_directories(bench_crc32 PRIVATE ${PROJECT_SOURCE_DIR}/src)
