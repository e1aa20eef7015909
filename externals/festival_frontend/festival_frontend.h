// The additions to Festival that the English analysers use: Festival's start-up from a library
// directory chosen at run time.
//
// The additions are not part of this build. Until they are, the start-up is a declaration that
// keeps its contract and does nothing: -1 for a null directory, else 0. The real one must report
// Festival's own errors by its result or on standard error and never end the host process.
#pragma once

// Starts Festival with `libdir` as its library directory ("init.scm" and Festival's data), once
// per process; loads the initialisation files when `load_init_files` is 1. -1 when `libdir` is
// null, else 0.
inline int festival_initialize_bylibdir(int load_init_files, int heap_size, const char* libdir) {
    return libdir == nullptr ? -1 : 0;
}
