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

file(WRITE ${HEADER} "${text}")
