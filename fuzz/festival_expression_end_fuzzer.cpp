// Scheme text as the front end reads a file that Festival gave up on, or a compiled lexicon the
// setup names: whether it ends inside an expression (EndsInsideExpression), read as Festival is
// given it, without byte-order marks (WithoutByteOrderMarks). A line end and an empty list after it
// leave the answer as it was: they neither open nor close what is open. And the text saved or
// joined with marks (fuzz/marked_text.h) is given to Festival as the text without them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/marked_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string given = festival_frontend::WithoutByteOrderMarks(text);
    const bool inside = festival_frontend::EndsInsideExpression(given);
    if (inside != festival_frontend::EndsInsideExpression(given + "\n()")) std::abort();
    const std::string marked = kelpie_fuzz::Marked(text, kelpie_fuzz::MarkChoice(text));
    if (festival_frontend::WithoutByteOrderMarks(marked) != given) std::abort();
    return 0;
}
