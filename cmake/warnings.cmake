# The warnings of the project's own code; call tarn_warnings(target) on each target. They
# are errors with TARN_WERROR, which the project's own builds turn on (scripts/test,
# scripts/load-test, scripts/fuzz, CI): a build as a user makes it (another compiler, its
# -O3 analysis) reports a warning and goes on.
function(tarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TARN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
