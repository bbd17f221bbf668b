# Runs one libFuzzer target for a bounded time, starting from a scratch copy
# of its committed seed corpus, so that a test run never writes into the
# source tree. Fails when the fuzzer reports anything (crash, sanitizer
# report, leak, timeout, memory limit); the input it stopped on is kept in
# ARTIFACTS.
#
#   cmake -DFUZZER=<exe> -DCORPUS=<seed dir> -DSCRATCH=<dir> -DARTIFACTS=<dir>
#         -DSECONDS=<n> -P run_fuzzer.cmake

foreach(var FUZZER CORPUS SCRATCH ARTIFACTS SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run_fuzzer.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}" "${ARTIFACTS}")
file(GLOB seeds "${CORPUS}/*")
file(COPY ${seeds} DESTINATION "${SCRATCH}")

execute_process(
    COMMAND "${FUZZER}" "${SCRATCH}"
        -max_total_time=${SECONDS}
        -timeout=10
        -rss_limit_mb=2048
        -max_len=4096
        -print_final_stats=1
        "-artifact_prefix=${ARTIFACTS}/"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FUZZER} found a failing input (status ${status}); see ${ARTIFACTS}")
endif()
