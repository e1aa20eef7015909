// The loaded "languagedata_embedded.bin": one record per language.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct LanguageRecord {
    int32_t TypeId = 0;
};

struct LanguageData {
    int32_t Count = 0;
    std::vector<std::unique_ptr<LanguageRecord>> Records;
};

// Reads the language data below `directory` into `data`; 0 on success, else 1, 2 or 16.
int32_t LoadLanguageData(LanguageData& data, const char* directory);
