# Makes the segmenter files of the tests with the builders in tools/.
# Trie images: each key list as a DoubleTrie of UTF-8 bytes (.utf8), of UTF-16LE units (.utf16)
# and as a DADLTrie of UTF-8 bytes (.dadl). Dictionaries: core.dict from the word table and
# user.dict from the word list. The word table holds entries that no lookup can use, for the
# tests of how the readers take them: it is stored as written (--unchecked).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}")
    endif()
endfunction()

file(MAKE_DIRECTORY ${OUT}/trie ${OUT}/dict)
foreach(name words small)
    run(${TRIE_TOOL} build ${SRC}/trie/${name}.keys ${OUT}/trie/${name}.utf8)
    run(${TRIE_TOOL} build --utf16 ${SRC}/trie/${name}.keys ${OUT}/trie/${name}.utf16)
    run(${TRIE_TOOL} build --dadl ${SRC}/trie/${name}.keys ${OUT}/trie/${name}.dadl)
endforeach()
run(${DICT_TOOL} --unchecked ${SRC}/dict/core.table ${OUT}/dict/core.dict)
run(${DICT_TOOL} --user ${SRC}/dict/user.list ${OUT}/dict/user.dict)
run(${DICT_TOOL} --unchecked ${SRC}/dict/core.table ${OUT}/dict/core.again.dict)

# DFA files from the rule sources, and the tiny CRF model from its three text files.
file(MAKE_DIRECTORY ${OUT}/dfa ${OUT}/crf)
file(GLOB rule_files ${SRC}/dfa/*.rules)
foreach(rules IN LISTS rule_files)
    get_filename_component(name ${rules} NAME_WE)
    execute_process(COMMAND ${DFA_TOOL} ${rules} ${OUT}/dfa/${name}.dfa
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ws_dfa failed on ${rules}")
    endif()
endforeach()
execute_process(COMMAND ${CRF_TOOL} ${SRC}/crf/tiny.weights ${SRC}/crf/tiny.features
                        ${SRC}/crf/tiny.templates ${OUT}/crf/tiny.crf
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ws_crf failed on tiny")
endif()
