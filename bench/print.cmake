# Printer actions: PackBits and banded raster printing of a receipt page.
tarn_add_bench(bench_print SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_print.cpp LIBS tarn_print)
