# The trace hex line of a receipt page, formatting alone.
tarn_add_bench(bench_trace_hex SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_trace_hex.cpp LIBS tarn_util)
