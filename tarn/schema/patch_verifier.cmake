# Three changes to the generated code, each applied to exactly one line; the build stops if the
# generated code no longer has it.
#
# The union verifier accepts any parameter type it does not know. A model whose op names a type
# beyond the union must fail verification, so its fall-through case becomes a failure.
#
# Vectors are checked for 4-byte alignment only, so a hostile model could place a Blob's int64
# values at an address that is not a multiple of 8 and make every reader of them load misaligned
# data. The builder always aligns them, so requiring it refuses no model that was built.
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

# An op whose known parameter type has no table (the verifier accepts it) unpacks with a type and
# no value; packing that again must write no table rather than read through the null value.
replace_once("  switch (type) {\n    case OpParameter_QuantizedAddParam: {\n      auto ptr = reinterpret_cast<const Tarn::QuantizedAddParamT *>(value);\n"
    "  if (value == nullptr) return 0;\n  switch (type) {\n    case OpParameter_QuantizedAddParam: {\n      auto ptr = reinterpret_cast<const Tarn::QuantizedAddParamT *>(value);\n")

file(WRITE ${HEADER} "${text}")
