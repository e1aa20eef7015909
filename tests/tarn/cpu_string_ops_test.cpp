// The executions that make string tensors: AsString (with formats built from model data) and
// ReduceJoin. Strings are heap blocks that the output tensor frees; the sanitizer build checks
// that none leaks when a run replaces them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_as_string.h"
#include "tests/tarn/cpu_op_runner.h"

namespace {

using tarn_test::CpuEngine;
using tarn_test::RunCpuOp;
using tarn_test::Strings;
using tarn_test::Texts;

// ---- AsString ----

Tarn::OpT AsStringOp(const Tarn::AsStringSettings& s) {
    // The table is filled from the same settings the tests hand to makeFormat, so the format
    // checked directly and the texts of the run describe one configuration.
    Tarn::AsStringParamT p;
    p.dataType = static_cast<Tarn::DataType>(s.dataType);
    p.precision = s.precision;
    p.scientific = s.scientific;
    p.shortest = s.shortest;
    p.width = s.width;
    p.fill = s.fill;
    return tarn_test::MakeOp(Tarn::OpType_AsString, p);
}

// Fixes the type to Float32. A test of another type overwrites dataType afterwards or starts from
// a bare AsStringSettings, which then also relies on the struct's defaults.
Tarn::AsStringSettings Settings(int width, int precision, const char* fill, bool scientific = false,
                                bool shortest = false) {
    Tarn::AsStringSettings s;
    s.dataType = Tarn::DataType_Float32;
    s.width = width;
    s.precision = precision;
    s.fill = fill;
    s.scientific = scientific;
    s.shortest = shortest;
    return s;
}

TEST(AsString, FloatFormats) {
    struct Case {
        const char* name;
        Tarn::AsStringSettings settings;
        std::vector<float> values;
        std::string format;
        std::vector<std::string> texts;
    };
    // The width counts sign and point: -2.5 as "%06.2f" has five characters, "-2.50", so one zero
    // goes in after the sign. With every flag set, '-' overrides '0' and '+' overrides the space,
    // hence "+2.0" padded on the right to eight. A width of 0 is still printed into the format,
    // while -1 leaves width, precision and fill out of it.
    const std::vector<Case> cases = {
        {"zero fill", Settings(6, 2, "0"), {1.5f, -2.5f}, "%06.2f", {"001.50", "-02.50"}},
        {"shortest",
         Settings(6, 3, "0", false, true),
         {1.5f, -2.5f},
         "%06.3g",
         {"0001.5", "-002.5"}},
        {"scientific", Settings(0, 1, "", true), {1.5f, -2.5f}, "%0.1e", {"1.5e+00", "-2.5e+00"}},
        {"nothing but the type", Settings(0, 0, ""), {2.75f}, "%0.0f", {"3"}},
        {"every flag once", Settings(8, 1, "-+ #0"), {2.0f}, "%-+ #08.1f", {"+2.0    "}},
        {"negative width and precision", Settings(-1, -1, "0"), {0.5f}, "%f", {"0.500000"}},
        // The whole text, not its first 29 characters.
        {"long text", Settings(0, 0, ""), {1e30f}, "%0.0f", {"1000000015047466219876688855040"}},
        {"wide text", Settings(40, 1, ""), {1.0f}, "%40.1f", {std::string(37, ' ') + "1.0"}},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        // Checked apart from the run, so that a failure shows whether building the format or
        // applying it went wrong.
        EXPECT_EQ(Tarn::CPUAsString::makeFormat(c.settings), c.format) << c.name;
        auto input = tarn_test::Floats({int(c.values.size())}, c.values);
        auto output = Strings({int(c.values.size())}, {});
        ASSERT_EQ(RunCpuOp(engine, AsStringOp(c.settings), {input.get()}, {output.get()}).code,
                  Tarn::ERROR_NONE)
            << c.name;
        EXPECT_EQ(Texts(output.get()), c.texts) << c.name;
    }
}

// A fill is kept or dropped as a whole: "0x" and " 0 " contain valid flags, yet nothing of them
// reaches the format.
TEST(AsString, HostileFillsAreDropped) {
    // Anything but printf flags, each once, would change what the format reads or writes.
    const char* fills[] = {"%n", "%s", "*", "00", "--", "9", ".", "l", "0x", "-%", " 0 "};
    CpuEngine engine;
    for (const char* fill : fills) {
        const auto settings = Settings(6, 2, fill);
        EXPECT_EQ(Tarn::CPUAsString::makeFormat(settings), "%6.2f") << fill;
        auto input = tarn_test::Floats({1}, {1.5f});
        auto output = Strings({1}, {});
        ASSERT_EQ(RunCpuOp(engine, AsStringOp(settings), {input.get()}, {output.get()}).code,
                  Tarn::ERROR_NONE)
            << fill;
        // "1.50" fills four of the six columns; two leading spaces show that neither zero padding
        // nor left alignment got through.
        EXPECT_EQ(Texts(output.get()), std::vector<std::string>{"  1.50"}) << fill;
    }
}

TEST(AsString, BoolsAndOtherTypes) {
    CpuEngine engine;
    Tarn::AsStringSettings bools;
    bools.dataType = Tarn::DataType_Bool;
    // -1 is expected to read "false", so the conversion is not a test for nonzero; of these three
    // values just 1 gives "true".
    auto flags = tarn_test::Ints({3}, {1, 0, -1});
    // The output starts with texts of an earlier run, which the run replaces.
    auto output = Strings({3}, {"old", nullptr, "older"});
    ASSERT_EQ(RunCpuOp(engine, AsStringOp(bools), {flags.get()}, {output.get()}).code,
              Tarn::ERROR_NONE);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(Texts(output.get()), (std::vector<std::string>{"true", "false", "false"}));

    // With just the type set, "%0.0d" also pins the defaults of width, precision and fill.
    Tarn::AsStringSettings ints;
    ints.dataType = Tarn::DataType_Int32;
    EXPECT_EQ(Tarn::CPUAsString::makeFormat(ints), "%0.0d");
    // The output still holds the texts of the Bool run. A refused type must clear them, so the
    // three elements read back as "<null>".
    EXPECT_EQ(RunCpuOp(engine, AsStringOp(ints), {flags.get()}, {output.get()}).code,
              Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(Texts(output.get()), std::vector<std::string>(3, "<null>"));

    // This type prints two numbers per element, so the same flags, width and precision appear
    // twice inside the parentheses. Just the format is checked here, with no run.
    Tarn::AsStringSettings pairs = Settings(3, 1, "0", true);
    pairs.dataType = Tarn::DataType_Unsupported8;
    EXPECT_EQ(Tarn::CPUAsString::makeFormat(pairs), "(%03.1e,%03.1e)");
    Tarn::AsStringSettings longs;
    longs.dataType = Tarn::DataType_Int64;
    EXPECT_EQ(Tarn::CPUAsString::makeFormat(longs), "%0.0lld");

    // An op built without parameters gives ERROR_NO_EXECUTION, a different code from the one for a
    // type that is refused.
    EXPECT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_AsString), {flags.get()},
                       {output.get()})
                  .code,
              Tarn::ERROR_NO_EXECUTION);
}

// ---- ReduceJoin ----

Tarn::OpT ReduceJoinOp(const char* separator) {
    Tarn::ReduceJoinParamT p;
    p.separator = separator;
    return tarn_test::MakeOp(Tarn::OpType_ReduceJoin, p);
}

TEST(ReduceJoin, Table) {
    struct Case {
        const char* name;
        std::vector<int> shape;
        std::vector<const char*> strings;
        const char* separator;
        std::string joined;
    };
    // Separators stand between elements, so n strings take n - 1 of them: {"", "x", ""} with "-"
    // gives "-x-". An unset element counts as "", and an empty input gives an empty string rather
    // than an unset one.
    const std::vector<Case> cases = {
        {"comma", {3}, {"a", "b", "c"}, ",", "a,b,c"},
        {"no separator", {3}, {"a", "b", "c"}, "", "abc"},
        {"one string", {1}, {"kelp"}, "--", "kelp"},
        {"empty strings keep their separators", {3}, {"", "x", ""}, "-", "-x-"},
        {"every element of any shape", {2, 2}, {"w", "x", "y", "z"}, " ", "w x y z"},
        {"an unset element is empty", {2}, {nullptr, "q"}, "+", "+q"},
        {"no elements", {0}, {}, ",", ""},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        auto input = Strings(c.shape, c.strings);
        // Starting from a text gives the first run something to replace too, and makes an output
        // left untouched visible in the case that expects "".
        auto output = Strings({1}, {"previous"});
        // Twice: the second run frees the first one's string.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(
                RunCpuOp(engine, ReduceJoinOp(c.separator), {input.get()}, {output.get()}).code,
                Tarn::ERROR_NONE)
                << c.name;
            EXPECT_EQ(Texts(output.get()), std::vector<std::string>{c.joined}) << c.name;
        }
    }
    auto input = Strings({1}, {"a"});
    auto output = Strings({1}, {});
    EXPECT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ReduceJoin), {input.get()},
                       {output.get()})
                  .code,
              Tarn::ERROR_NO_EXECUTION);
}

}  // namespace
