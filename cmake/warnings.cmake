# Warnings as errors for the project's own code; call tarn_warnings(target) on each target.
function(tarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
