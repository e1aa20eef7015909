// Scheme text as the front end reads a file that Festival gave up on, or a compiled lexicon the
// setup names: whether it ends inside an expression (EndsInsideExpression). A line end and an
// empty list after it leave the answer as it was: they neither open nor close what is open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "externals/festival_frontend/festival_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (festival_frontend::EndsInsideExpression(text) !=
        festival_frontend::EndsInsideExpression(text + "\n()")) {
        std::abort();
    }
    return 0;
}
