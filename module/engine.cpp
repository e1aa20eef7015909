#include "module/engine.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/interrupt.h"
#include "common/lang_alias.h"
#include "common/messages.h"
#include "common/reading_form.h"
#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "module/fast_word_seg.h"
#include "module/general_pass.h"
#include "module/symbol_format.h"
#include "module/voicegen/voicegen_pass.h"

namespace {

constexpr char kVoiceMapFileName[] = "voice_lang_map.json";
constexpr uint64_t kMaxVoiceMapBytes = uint64_t{64} << 20;

// Nothing when `text` parses, else why not, as the phrase after the file's name. JsonCpp's reader
// throws for documents nested beyond its limit: that is a failed parse too. `text` is the file
// without the marks that `cuts` lists (TextLines::WithoutMarks); the offset named is the file's.
std::optional<std::string> ParseJson(std::string_view text,
                                     const std::vector<TextLines::Cut>& cuts,
                                     Json::Value& document) {
    Json::Reader reader;
    try {
        if (reader.parse(text.data(), text.data() + text.size(), document)) return std::nullopt;
    } catch (const Json::Exception& error) {  // an allocation failure is no parse error: it passes
        return std::string("has bad content: ") + error.what();
    }
    const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
    if (errors.empty()) return std::string("has bad content");
    size_t at = static_cast<size_t>(std::max<ptrdiff_t>(errors[0].offset_start, 0));
    const auto cut = std::upper_bound(cuts.begin(), cuts.end(), at,
                                      [](size_t at, const TextLines::Cut& c) { return at < c.at; });
    if (cut != cuts.begin()) at += std::prev(cut)->dropped;
    return "has bad content at byte " + std::to_string(at) + ": " + errors[0].message;
}

// The text that fast_word_seg reads: its reading form (common/reading_form.h), made here at the
// door, as that call reads no mark-up. The other text calls put a text into its reading form
// once its mark-up is read (TextProcessor, RunVoicegenPass), so that the form never changes the
// mark-up. A null text stays null for the call's own check.
class DoorText {
  public:
    explicit DoorText(const char* text) : text_(text) {
        if (text != nullptr && MakeReadingForm(text, form_)) text_ = form_.c_str();
    }
    DoorText(const DoorText&) = delete;
    DoorText& operator=(const DoorText&) = delete;
    const char* get() const { return text_; }

  private:
    std::string form_;
    const char* text_;  // the text as given when it is in the form already, else `form_`
};

}  // namespace

TtsFrontendEngine::~TtsFrontendEngine() {
    task_.reset();
    if (language_data_) {
        language_data_->Release();
        language_data_.reset();
    }
    directory_.reset();
}

bool TtsFrontendEngine::initialize(const char* resource_directory) {
    if (resource_directory == nullptr || initialised_) return false;
    // Everything is read into these first and kept only once the whole start has succeeded: a
    // start that fails, or that its caller interrupts, leaves the engine as it was, and every
    // file it held is let go with them.
    std::unique_ptr<ResourceDirectory> directory = ResourceDirectory::Open(resource_directory);
    auto data = std::make_unique<LanguageData>();
    const auto release = [&data]() { data->Release(); };
    if (directory == nullptr) {
        // The language data's own open names the file and why, as when only the file is missing.
        LoadLanguageData(*data, resource_directory);
        release();
        PrintOutLine("prepare tts engine failed");
        return false;
    }
    // The tokenizer's files are read at every selection, later: they are held now, so that a
    // directory deleted meanwhile still has them, and every selection loads the default
    // encoding until a configuration name is set: an engine whose selections would all fail does
    // not start. Checked before Festival starts, which a start that fails leaves to a later one.
    const auto hold_tokenizer = [&directory]() -> int32_t {
        if (std::optional<std::string> refusal = directory->HoldFiles("tokenizer", 1)) {
            PrintErrLine(*refusal);
            return 2;
        }
        if (Interrupted()) return kLoadInterrupted;
        return FrontendTask::CheckTokenizer(*directory) ? 0 : 2;
    };
    const int32_t status = LoadLanguageData(*data, *directory, nullptr, hold_tokenizer);
    if (status == kLoadInterrupted) {
        release();
        return false;
    }
    if (status != 0) {
        PrintOutLine("prepare tts engine failed");
        release();
        return false;
    }
    // A missing or malformed voice map leaves the engine usable, with fewer voices.
    voice_languages_.clear();
    voice_break_models_.clear();
    ReadVoiceMap(*directory);
    if (Interrupted()) {
        voice_languages_.clear();
        voice_break_models_.clear();
        release();
        return false;
    }
    directory_ = std::move(directory);
    language_data_ = std::move(data);
    task_ = std::make_unique<FrontendTask>(this);
    resource_directory_ = resource_directory;
    initialised_ = true;
    return true;
}

void TtsFrontendEngine::ReadVoiceMap(const ResourceDirectory& directory) {
    const std::string path = directory.Path(kVoiceMapFileName);
    std::string refusal;
    const std::optional<std::string> text = ReadResourceFile(path, kMaxVoiceMapBytes, &refusal);
    if (!text) {
        const int error = errno;
        if (refusal.empty()) {
            refusal = ResourceRefusal(path, OpenFailureReason(path, error));
        } else {
            PrintErrLine(refusal);
        }
        return PrintOutLine("open voice lang map failed: " + refusal);
    }
    if (const auto failure = ReadVoiceMapText(*text, path, voice_languages_, voice_break_models_)) {
        PrintOutLine(*failure);
    }
}

std::optional<std::string> ReadVoiceMapText(const std::string& text, const std::string& path,
                                            std::map<std::string, std::string>& languages,
                                            std::map<std::string, int32_t>& break_models) {
    // A map in UTF-16, holding a NUL byte or a byte-order mark inside a line is no text of ours,
    // whatever JSON would make of it.
    if (TextLines lines(text); !lines.Fault().empty()) {
        return "parse voice lang map failed: " + ResourceRefusal(path, lines.FaultReason());
    } else if (std::string_view line; !lines.Next(line)) {
        return "parse voice lang map failed: " + ResourceRefusal(path, lines.EmptyReason());
    }
    // A map saved by an editor may begin with a byte-order mark, which JSON lets a reader
    // ignore, and maps joined into one file hold one at the start of a line: no part of the
    // document either.
    std::vector<TextLines::Cut> cuts;
    const std::string document_text = TextLines::WithoutMarks(text, &cuts);
    Json::Value document;
    if (const auto why = ParseJson(document_text, cuts, document)) {
        return "parse voice lang map failed: " + ResourceRefusal(path, *why);
    }
    // Members are looked up only on objects: JsonCpp throws for lookups on anything else.
    const Json::Value& root = document;
    if (!root.isObject()) {
        return "voice lang array invalid: " + ResourceRefusal(path, "does not hold a JSON object");
    }
    if (!root["voice_lang"].isArray()) {
        return "voice lang array invalid: " +
               ResourceRefusal(path, "has no array \"voice_lang\" in its object");
    }
    for (const Json::Value& entry : root["voice_lang"]) {
        if (!entry.isObject()) continue;
        const Json::Value& voice = entry["voice"];
        const Json::Value& lang = entry["lang"];
        if (!voice.isString() || !lang.isInt()) continue;
        const std::optional<std::string> alias = FirstAliasOfLangType(lang.asInt());
        if (!alias) continue;
        const std::string name = voice.asString();
        languages[name] = *alias;
        if (const Json::Value& break_model = entry["break_model"]; break_model.isInt()) {
            break_models[name] = break_model.asInt();
        }
    }
    return std::nullopt;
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
    return task_->SelectLanguage(lang_type);
}

void TtsFrontendEngine::enable_pinyin_mix(bool flag) {
    if (!task_) return;
    task_->pinyin_mix = flag;
    if (task_->analyzer) task_->analyzer->SetPinyinMix(flag);
}

void TtsFrontendEngine::enable_erhua(bool flag) {
    if (!task_) return;
    task_->erhua = flag;
    if (task_->analyzer) task_->analyzer->SetErhua(flag);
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
    FragmentList sentences;
    std::string result;
    // A sentence's analysis goes once its stage text is taken.
    const auto release = [](UttFragment& sentence, bool) { ReleaseAnalysis(sentence); };
    if (!DoGeneralQmxProcess(*task_, text, &sentences, GeneralPassMode::kExtraInfo, info_type,
                             &result, release) &&
        !Interrupted()) {
        PrintOutLine("do general qmx process failed...");
    }
    return result;
}

bool TtsFrontendEngine::set_breakmodel_index(int32_t break_model_id) {
    if (!task_) {
        PrintOutLine("default task is null");
        return false;
    }
    if (!task_->analyzer) {
        PrintOutLine("set lang first");
        return false;
    }
    if (!language_data_) {
        PrintOutLine("language data is null");
        return false;
    }
    const LanguageRecord* record = task_->Record();
    if (record == nullptr) {
        PrintOutLine("language is null");
        return false;
    }
    // Checked against the record only: an analyser that uses no transformer model ignores it.
    for (const TransfBreakModel& model : record->TransfBreakModels) {
        if (model.Id == break_model_id) {
            task_->analyzer->SetBreakModelIndex(break_model_id);
            return true;
        }
    }
    PrintOutLine("break model index not valid");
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
    return FormatProsodicUtterance(*task_, text);
}

std::string TtsFrontendEngine::fast_word_seg(const char* text) {
    if (!task_) {
        PrintOutLine("default task is null");
        return {};
    }
    return DoFastWordSeg(*task_, DoorText(text).get());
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
    return DoVoicegenProcess(*task_, text);
}
