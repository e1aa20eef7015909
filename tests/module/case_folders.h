// The folders that the module's fixtures write their cases into.
#pragma once

#include <filesystem>

#include "tests/support/test_paths.h"

// One folder per language data case: the file and what loading it must give.
inline const std::filesystem::path kLangDataCases =
    std::filesystem::path(kelpie_test::BinaryDir()) / "tests/module/langdata";

// The break models in the engine's model format and the language data that names them.
inline const std::filesystem::path kTarnBreakCases =
    std::filesystem::path(kelpie_test::BinaryDir()) / "tests/module/tarn_break";
