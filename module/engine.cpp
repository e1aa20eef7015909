#include "module/engine.h"

#include "common/messages.h"

TtsFrontendEngine::~TtsFrontendEngine() {
    task_.reset();
    if (language_data_) {
        language_data_->Release();
        language_data_.reset();
    }
}

bool TtsFrontendEngine::initialize(const char* resource_directory) {
    if (resource_directory == nullptr || initialised_) return false;
    language_data_ = std::make_unique<LanguageData>();
    if (LoadLanguageData(*language_data_, resource_directory) != 0) {
        PrintOutLine("prepare tts engine failed");
        language_data_->Release();
        language_data_.reset();
        return false;
    }
    task_ = std::make_unique<FrontendTask>(this);
    resource_directory_ = resource_directory;
    initialised_ = true;
    return true;
}

void TtsFrontendEngine::set_tokenizer_config_name(const char* name) {
    if (name == nullptr) return PrintOutLine("config name is null");
    if (!initialised_) return PrintOutLine("not init");
    tokenizer_config_name_ = name;
}

bool TtsFrontendEngine::set_lang_type(const char* lang_type) {
    if (!task_) {
        PrintOutLine("default task empty");
        return false;
    }
    if (lang_type == nullptr) {
        PrintOutLine("lang type empty or not init");
        return false;
    }
    return false;
}

void TtsFrontendEngine::enable_pinyin_mix(bool flag) {
    if (!task_) return;
    task_->pinyin_mix = flag;
}

void TtsFrontendEngine::enable_erhua(bool flag) {
    if (!task_) return;
    task_->erhua = flag;
}

std::string TtsFrontendEngine::get_qmx_extra_info(const char* text, const char* info_type) {
    if (text == nullptr || info_type == nullptr) {
        PrintOutLine("text or info_type is null");
        return {};
    }
    if (!task_) {
        PrintOutLine("default task is null");
        return {};
    }
    return {};
}

bool TtsFrontendEngine::set_breakmodel_index(int32_t break_model_id) {
    if (!task_) {
        PrintOutLine("default task is null");
        return false;
    }
    PrintOutLine("set lang first");
    return false;
}

std::string TtsFrontendEngine::gen_tacotron_symbols(const char* text) {
    if (text == nullptr) {
        PrintOutLine("input invalid");
        return {};
    }
    if (!initialised_) {
        PrintOutLine("not init");
        return {};
    }
    if (!task_) {
        PrintOutLine("task empty");
        return {};
    }
    return {};
}

std::string TtsFrontendEngine::fast_word_seg(const char* text) {
    if (!task_) {
        PrintOutLine("default task is null");
        return {};
    }
    return {};
}

std::string TtsFrontendEngine::do_voicegen_qmx(const char* text) {
    if (text == nullptr) {
        PrintOutLine("input invalid");
        return {};
    }
    if (!task_) {
        PrintOutLine("default task is null");
        return {};
    }
    return {};
}
