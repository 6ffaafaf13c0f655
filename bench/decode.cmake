# The stream decoder's benchmark bench/decode-bench (a script: tarn-decode on large
# streams, with GNU time); scripts/test runs it once on small streams, timing nothing that
# is checked.
if(TARN_BUILD_TESTS)
  add_test(NAME bench_smoke.decode_bench
           COMMAND ${PROJECT_SOURCE_DIR}/bench/decode-bench --smoke --build ${PROJECT_BINARY_DIR})
  set_tests_properties(bench_smoke.decode_bench PROPERTIES TIMEOUT 300)
endif()
