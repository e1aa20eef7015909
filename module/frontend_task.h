// The per-language working state of an engine.
#pragma once

#include <cstdint>
#include <string>

class TtsFrontendEngine;

class FrontendTask {
public:
    explicit FrontendTask(TtsFrontendEngine* engine) : engine(engine) {}
    FrontendTask(const FrontendTask&) = delete;
    FrontendTask& operator=(const FrontendTask&) = delete;

    TtsFrontendEngine* engine;  // not owned
    std::string lang_type;
    bool pinyin_mix = false;
    bool erhua = false;
    bool language_set = false;
    int32_t lang_type_id = -1;
    int32_t record_index = -1;
    int32_t aux_record_index = -1;
};
