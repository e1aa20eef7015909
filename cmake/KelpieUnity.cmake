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

# Larger groups than the tests': compiled cold, the libraries took some 13% less CPU time in groups
# of 16 than of 8 (and less than half of one unit per file).
set(KELPIE_UNITY_LIBRARY_BATCH 16 CACHE STRING
    "Source files per generated translation unit of a product library (0 or 1: one unit per file)")

# Compiles the sources of library <target> in groups; call it once the target has all its sources.
# A source stays a unit of its own where grouping would change how it is compiled: C, generated
# code, and any file with flags, definitions or include folders of its own. With HEADER, the files
# that include that precompiled header and those that do not are grouped apart, so that the header
# reaches no file that did not include it.
function(kelpie_unity_library target)
    cmake_parse_arguments(ARG "" "HEADER" "" ${ARGN})
    set(KELPIE_UNITY_BATCH ${KELPIE_UNITY_LIBRARY_BATCH})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(alone)
    set(plain)
    set(with_header)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
        set(own_flags FALSE)
        foreach(property IN ITEMS COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS
                                  INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
            get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(own_flags TRUE)
            endif()
        endforeach()
        cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${path} NORMALIZE inside)
        if(NOT source MATCHES "\\.cpp$" OR generated OR own_flags OR NOT inside)
            list(APPEND alone ${source})
            continue()
        endif()
        file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${path})
        set(found FALSE)
        if(ARG_HEADER)
            _kelpie_reaches(${path} ${ARG_HEADER} found)
        endif()
        if(found)
            list(APPEND with_header ${relative})
        else()
            list(APPEND plain ${relative})
        endif()
    endforeach()
    kelpie_unity_sources(${target} plain_units ${plain})
    kelpie_unity_sources(${target}_pch with_header_units ${with_header})
    # GCC takes an included file for a header, and warns of a class there with a member of a type
    # from an anonymous namespace; the members of a unit are source files, compiled only there.
    foreach(unit IN LISTS plain_units with_header_units)
        if(unit MATCHES "/unity/")
            set_source_files_properties(${unit} PROPERTIES
                COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${plain_units} ${with_header_units})
endfunction()
