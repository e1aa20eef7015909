// The engine behind the bound class: it owns the language data and the one task, checks each
// call's arguments and state in a fixed order, and reports a failed check by one line on stdout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/resource_directory.h"
#include "module/frontend_task.h"
#include "module/language/language_data.h"

class TtsFrontendEngine {
  public:
    TtsFrontendEngine() = default;
    ~TtsFrontendEngine();
    TtsFrontendEngine(const TtsFrontendEngine&) = delete;
    TtsFrontendEngine& operator=(const TtsFrontendEngine&) = delete;

    // Reads the resource directory whole: the directory is held from here on, and every file the
    // engine reads later (the tokenizer's at each selection) comes from it, whatever is renamed,
    // exchanged or deleted at its name and whatever the working directory becomes. An initialize
    // that its caller interrupts (common/interrupt.h) leaves the engine as it was before, silently.
    bool initialize(const char* resource_directory);
    void set_tokenizer_config_name(const char* name);
    bool set_lang_type(const char* lang_type);
    void enable_pinyin_mix(bool flag);
    void enable_erhua(bool flag);
    std::string get_qmx_extra_info(const char* text, const char* info_type);
    bool set_breakmodel_index(int32_t break_model_id);
    std::string gen_tacotron_symbols(const char* text);
    std::string fast_word_seg(const char* text);
    std::string do_voicegen_qmx(const char* text);

    const LanguageData* language_data() const { return language_data_.get(); }
    const std::string& resource_directory() const { return resource_directory_; }
    // The directory that `initialize` read; null before.
    const ResourceDirectory* directory() const { return directory_.get(); }
    const std::string& tokenizer_config_name() const { return tokenizer_config_name_; }
    // The task that the text passes work on; null before `initialize`.
    FrontendTask* task() { return task_.get(); }
    const std::map<std::string, std::string>& voice_languages() const { return voice_languages_; }
    const std::map<std::string, int32_t>& voice_break_models() const { return voice_break_models_; }

  private:
    // Fills the voice tables from "voice_lang_map.json" in `directory`, printing what fails.
    void ReadVoiceMap(const ResourceDirectory& directory);

    std::unique_ptr<ResourceDirectory> directory_;
    std::unique_ptr<LanguageData> language_data_;
    std::string resource_directory_;
    std::string tokenizer_config_name_;
    bool initialised_ = false;
    std::unique_ptr<FrontendTask> task_;
    std::map<std::string, std::string> voice_languages_;
    std::map<std::string, int32_t> voice_break_models_;
};

// Adds the voices of a "voice_lang_map.json" text, read from the file at `path`, to the tables;
// byte-order marks at the start of a line are skipped, one inside a line refuses the text, and so
// does a text without a line (empty, or blank lines only). Returns nothing when the text was read, else
// the message of the failure: "parse voice lang map failed: " or "voice lang array invalid: " and
// the line that refuses the file ("resource file PATH has bad content at byte N: ..."). Entries
// that are not objects, or lack a string voice or a known integer lang, are skipped.
std::optional<std::string> ReadVoiceMapText(const std::string& text, const std::string& path,
                                            std::map<std::string, std::string>& languages,
                                            std::map<std::string, int32_t>& break_models);
