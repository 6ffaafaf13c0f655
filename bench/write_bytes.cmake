# write_bytes with tracing on against tracing off
tarn_add_bench(bench_write_bytes SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_write_bytes.cpp LIBS tarn_util)
