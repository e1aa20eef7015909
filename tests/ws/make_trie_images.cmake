# Builds the trie images of the tests with tools/ws_trie: each key list as a DoubleTrie of UTF-8
# bytes (.utf8), a DoubleTrie of UTF-16LE units (.utf16) and a DADLTrie of UTF-8 bytes (.dadl).
file(MAKE_DIRECTORY ${OUT})
foreach(name words small)
    foreach(suffix utf8 utf16 dadl)
        set(flags "")
        if(suffix STREQUAL "utf16")
            set(flags --utf16)
        elseif(suffix STREQUAL "dadl")
            set(flags --dadl)
        endif()
        execute_process(COMMAND ${TOOL} build ${flags} ${SRC}/${name}.keys ${OUT}/${name}.${suffix}
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "ws_trie failed on ${name}.keys (${suffix})")
        endif()
    endforeach()
endforeach()
