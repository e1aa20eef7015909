# Fewer, larger translation units: a test program's files are compiled in groups, each group one
# generated file that includes its members. Most of a test file's compile time goes to the headers
# it shares with its neighbours (GoogleTest, the engine's), and a group parses them once.
#
# CMake's own UNITY_BUILD names each member by its absolute path, so a clone in another folder
# would miss the compiler cache; these files name them from the checkout's top, which is on every
# target's include path.
#
# Files of one group share one translation unit: helpers in their anonymous namespaces must not
# clash. A helper that several files need lives in a shared header; one that only looks alike gets
# a name of its own.

set(KELPIE_UNITY_BATCH 8 CACHE STRING
    "Source files per generated translation unit of a test program (0 or 1: one unit per file)")

# Sets <out> to <sources> (paths relative to the current source folder) grouped, in the order given,
# into generated files of at most KELPIE_UNITY_BATCH members for target <name>. The groups are
# made as even as they can be, so that no group is left with a file or two.
function(kelpie_unity_sources name out)
    list(LENGTH ARGN total)
    if(KELPIE_UNITY_BATCH LESS_EQUAL 1 OR total LESS_EQUAL 1)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    math(EXPR groups "(${total} + ${KELPIE_UNITY_BATCH} - 1) / ${KELPIE_UNITY_BATCH}")
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(units)
    set(next 0)
    foreach(index RANGE 1 ${groups})
        # Group <index> ends at file total * index / groups.
        math(EXPR end "${total} * ${index} / ${groups}")
        math(EXPR size "${end} - ${next}")
        list(SUBLIST ARGN ${next} ${size} group)
        set(next ${end})
        if(size EQUAL 1)
            list(APPEND units ${group})
            continue()
        endif()
        set(members)
        foreach(source IN LISTS group)
            string(APPEND members "#include \"${folder}/${source}\"\n")
        endforeach()
        math(EXPR number "${index} - 1")
        set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${number}.cpp)
        # Rewritten only when its members change, so that a configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${unit}
             CONTENT "// Generated: one translation unit of ${name}.\n${members}" @ONLY)
        list(APPEND units ${unit})
    endforeach()
    set(${out} ${units} PARENT_SCOPE)
endfunction()
