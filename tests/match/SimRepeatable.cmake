# Runs vexo-sim twice on the same seed and fails unless both runs succeed (every
# match ended) and print the same figures, apart from the closing time line.
foreach(run first second)
    execute_process(COMMAND ${SIM} --matches 2000 --seats ${SEATS} --seed 4242
        OUTPUT_VARIABLE out_${run} ERROR_VARIABLE err_${run} RESULT_VARIABLE result_${run})
    if(NOT result_${run} EQUAL 0)
        message(FATAL_ERROR "vexo-sim failed (${result_${run}}): ${out_${run}}${err_${run}}")
    endif()
    string(REGEX REPLACE "time [^\n]*\n?" "" figures_${run} "${out_${run}}")
endforeach()
if(NOT figures_first STREQUAL figures_second)
    message(FATAL_ERROR "two runs with one seed differ:\n${figures_first}\n---\n${figures_second}")
endif()
if(NOT figures_first MATCHES "unfinished 0")
    message(FATAL_ERROR "some matches did not end:\n${figures_first}")
endif()
if(NOT figures_first MATCHES "seat 0: wins [0-9]+")
    message(FATAL_ERROR "no per-seat figures:\n${figures_first}")
endif()
