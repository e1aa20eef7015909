# Changes to the generated code, each applied to exactly one place; the build stops if the
# generated code no longer has it.
#
# The union verifier accepts any parameter type it does not know. A model whose op names a type
# beyond the union must fail verification, so its fall-through case becomes a failure.
#
# Vectors are checked for 4-byte alignment only, so a hostile model could place a Blob's int64
# values at an address that is not a multiple of 8 and make every reader of them load misaligned
# data. The builder always aligns them, so requiring it refuses no model that was built.
#
# An op may name a parameter type without carrying its table; unpacked, its holder keeps the type
# and no record. Packing or copying such a holder dereferenced the missing record, so both skip it
# (the packed op again names the type without a table, which verifies).
#
# The object API's conversions, the copies of its types and the union's verifier are defined out
# of line, in SOURCE, compiled once: they are more than half of what a unit that includes the
# header parses, and few units call them. Everything they define is declared above them.
file(READ ${HEADER} text)

function(replace_once before after)
    string(FIND "${text}" "${before}" first)
    string(FIND "${text}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${HEADER}: expected exactly one line to patch: ${before}")
    endif()
    string(REPLACE "${before}" "${after}" patched "${text}")
    set(text "${patched}" PARENT_SCOPE)
endfunction()

replace_once("    default: return true;\n" "    default: return false;\n")
replace_once("           verifier.VerifyVector(int64s()) &&\n"
    "           verifier.VerifyVector(int64s()) &&\n           (!int64s() || verifier.VerifyFieldStruct(reinterpret_cast<const uint8_t *>(int64s()->data()), 0, 0, 8)) &&\n")

replace_once("const flatbuffers::rehasher_function_t *_rehasher) const {\n  (void)_rehasher;\n  switch (type) {\n"
    "const flatbuffers::rehasher_function_t *_rehasher) const {\n  (void)_rehasher;\n  if (value == nullptr) return 0;\n  switch (type) {\n")
replace_once("OpParameterUnion::OpParameterUnion(const OpParameterUnion &u) : type(u.type), value(nullptr) {\n"
    "OpParameterUnion::OpParameterUnion(const OpParameterUnion &u) : type(u.type), value(nullptr) {\n  if (u.value == nullptr) return;\n")

# From the first table's unpacking up to the root table's accessors, which stay inline.
string(REGEX MATCH "\ninline [A-Za-z_]+T \\*[A-Za-z_]+::UnPack\\(const flatbuffers::resolver_function_t \\*_resolver\\) const {\n" first_definition "${text}")
set(root_accessor "\ninline const Tarn::Net *GetNet(const void *buf) {\n")
string(FIND "${text}" "${first_definition}" begin)
string(FIND "${text}" "${root_accessor}" end)
string(FIND "${text}" "${root_accessor}" end_last REVERSE)
if(NOT first_definition OR end EQUAL -1 OR NOT end EQUAL end_last OR NOT begin LESS end)
    message(FATAL_ERROR "${HEADER}: the out-of-line definitions are not where they were")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} definitions)
string(SUBSTRING "${text}" 0 ${begin} head)
string(SUBSTRING "${text}" ${end} -1 tail)
string(REPLACE "\ninline " "\n" definitions "${definitions}")
file(WRITE ${HEADER} "${head}\n${tail}")
file(WRITE ${SOURCE} "// Generated from tarn_generated.h: its out-of-line definitions, compiled once.
#include \"tarn/schema/tarn_generated.h\"

namespace Tarn {
${definitions}
}  // namespace Tarn
")
