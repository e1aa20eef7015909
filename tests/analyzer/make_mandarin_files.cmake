# The Mandarin analyser tests' language data (tests/fixtures/mandarin.py) and its two core
# dictionaries, made by tools/ws_dict from the tables beside the writer.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}")
    endif()
endfunction()

run(${PYTHON} ${SRC}/mandarin.py --out-dir ${OUT})
run(${DICT_TOOL} ${SRC}/mandarin/core.table ${OUT}/core.dict)
run(${DICT_TOOL} ${SRC}/mandarin/extra.table ${OUT}/extra.dict)
