#include "analyzer/english_analyzer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "analyzer/latin_text_prep.h"
#include "analyzer/shared_helpers.h"
#include "analyzer/stage_format.h"
#include "common/messages.h"
#include "common/text_convert.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

using festival_frontend::FestivalLock;
using festival_frontend::FestivalSyllable;
using festival_frontend::FestivalWord;

constexpr const char* kAmericanEnglish = "americanenglish";
constexpr const char* kBritishEnglish = "britishenglish";

// Festival's guessed part of speech to the code the acoustic model knows. Looked for in a row, the
// most frequent first: content words are most of a text.
const char* PosCode(const std::string& gpos) {
    static constexpr std::pair<std::string_view, const char*> kCodes[] = {
        {"content", "2"}, {"det", "1"}, {"in", "3"},  {"wp", "4"}, {"to", "5"},
        {"pps", "6"},     {"cc", "7"},  {"aux", "8"}, {"md", "9"},
    };
    for (const auto& [name, code] : kCodes) {
        if (gpos == name) return code;
    }
    return "0";
}

// The integer of a "stress" feature, 0 when it has none.
int32_t StressOf(const FestivalSyllable& syllable) {
    const char* begin = syllable.stress.c_str();
    int32_t stress = 0;
    std::from_chars(begin, begin + syllable.stress.size(), stress);
    return stress;
}

WordItem* NewPunctuationWord(const std::string& text, const TextSegment* segment) {
    auto* word = new WordItem();
    word->SetName(text.c_str());
    word->SetPos("w");
    word->Break = 0;
    word->LanguageType = 1;
    word->State = &segment->State;
    return word;
}

// The messages this thread has written about the words it could not build; a piece that wrote one
// is not kept, so that reading it again writes it again.
thread_local int64_t t_word_messages = 0;

void ReportMissingPhone(const std::string& name) {
    ++t_word_messages;
    PrintOut("\nCouldn't get phone " + name + " from phoneset\n");
}

bool HasLetterOrDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// A word that Festival gave no phones (a setup's rule may keep a token such as "B-52" whole,
// which neither the lexicon nor the letter-to-sound rules read) is left out of its sentence, and
// named when it holds a letter or digit: punctuation is not read aloud.
int32_t LeftOutWithoutPhones(const std::string& name) {
    if (HasLetterOrDigit(name)) {
        ++t_word_messages;
        PrintErrLine("no English reading for \"" + name +
                     "\": Festival gave it no phones; left out of the sentence");
    }
    return kAnalyzerBadValue;
}

// The words said once each to keep Festival's syllables; past this many, each further one is
// said at every reading.
constexpr std::size_t kMaxRecountedWords = 4096;

// Says that the British rebuild of word `name` counts other syllables than Festival, the first
// time for the analyser (`said`).
void SayRecounted(const std::string& name, std::unordered_set<std::string>* said) {
    if (said->count(name) != 0) return;
    if (said->size() < kMaxRecountedWords) {
        said->insert(name);
    } else {
        // Past the bound the word is not kept as said, nor its piece as read: it is said again at
        // each reading.
        ++t_word_messages;
    }
    PrintErrLine(name + ": Constructed syllable count doesn't equal to festival's!");
}

// The British pronunciation: the phones of all syllables, cut again by the rebuild rule. The
// vowels are written with 0; each syllable's tone is then Festival's stress. Where the rebuild
// counts other syllables than Festival (letter names such as "cpu", clusters as in "scheduler"),
// Festival's own syllables are kept, so that no word is lost, and it is said once per word.
int32_t BritishPronunciation(const FestivalWord& item, const LanguagePhoneSet* phones,
                             std::unordered_set<std::string>* recounted, WordItem* word) {
    const std::vector<FestivalSyllable>& syllables = item.syllables;
    if (syllables.empty()) return LeftOutWithoutPhones(item.name);
    std::vector<int32_t> stresses;
    std::vector<const SyllableItem*> entries;
    std::vector<std::pair<int32_t, int32_t>> festival_ranges;
    for (const FestivalSyllable& syllable : syllables) {
        stresses.push_back(StressOf(syllable));
        const auto first = static_cast<int32_t>(entries.size());
        for (const std::string& name : syllable.phones) {
            const char* lookup = name == "ax" ? "ow" : name.c_str();
            const SyllableItem* entry = FindSyllable(phones, lookup, nullptr);
            if (entry == nullptr) {
                ReportMissingPhone(name);
                return kAnalyzerBadValue;
            }
            entries.push_back(entry);
        }
        festival_ranges.emplace_back(first, static_cast<int32_t>(entries.size()) - 1);
    }
    if (entries.empty()) return LeftOutWithoutPhones(item.name);

    const auto count = static_cast<int32_t>(entries.size());
    std::unique_ptr<SyllableItem[]> sequence(new SyllableItem[entries.size()]);
    std::vector<std::string> names;
    std::vector<bool> vowels;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t copied = sequence[i].CopyFrom(entries[i], nullptr); copied != 0) return copied;
        names.emplace_back(entries[i]->Name != nullptr ? entries[i]->Name : "");
        vowels.push_back(entries[i]->CarriesTone == 1);
        ids.push_back(entries[i]->PhoneId);
    }
    auto ranges = RebuildBritishSyllables(names, vowels, ids);
    if (ranges.size() != syllables.size()) {
        SayRecounted(item.name, recounted);
        ranges = std::move(festival_ranges);
    }
    auto prons = std::make_unique<PronList>();
    prons->Items = new WordPron[ranges.size()];
    prons->Count = static_cast<int32_t>(ranges.size());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        WordPron& pron = prons->Items[k];
        pron.tone = 0;
        int32_t status = 0;
        MakePronFromSyllables(&pron, sequence.get(), ranges[k].first, ranges[k].second, &status);
        if (status != 0) return status;
        pron.tone = stresses[k];
    }
    word->Pron = std::move(prons);
    return kAnalyzerOk;
}

// The American pronunciation: Festival's syllables, each phone from the phone set (renamed
// through the record's map), each vowel followed by the syllable's stress.
int32_t AmericanPronunciation(const FestivalWord& item, const LanguageRecord& record,
                              WordItem* word) {
    const std::vector<FestivalSyllable>& syllables = item.syllables;
    if (syllables.empty()) return LeftOutWithoutPhones(item.name);
    const LanguagePhoneSet* phones = record.PhoneSet.get();
    const std::map<std::string, std::string>& renames = record.EnLexicon;
    auto prons = std::make_unique<PronList>();
    prons->Items = new WordPron[syllables.size()];
    prons->Count = static_cast<int32_t>(syllables.size());
    for (std::size_t k = 0; k < syllables.size(); ++k) {
        WordPron& pron = prons->Items[k];
        pron.tone = StressOf(syllables[k]);
        const std::vector<std::string>& items = syllables[k].phones;
        pron.phone_list = new SyllableItem[items.size()];
        pron.phone_count = static_cast<int32_t>(items.size());
        std::string text;
        for (std::size_t p = 0; p < items.size(); ++p) {
            const std::string& name = items[p];
            const char* lookup = name == "ax" ? "ah" : name.c_str();
            const SyllableItem* entry = FindSyllable(phones, lookup, nullptr);
            if (entry == nullptr) {
                ReportMissingPhone(name);
                return kAnalyzerBadValue;
            }
            SyllableItem& phone = pron.phone_list[p];
            if (int32_t copied = phone.CopyFrom(entry, nullptr); copied != 0) return copied;
            const auto rename = renames.find(entry->Name != nullptr ? entry->Name : "");
            if (rename != renames.end()) {
                if (const SyllableItem* target =
                        FindSyllable(phones, rename->second.c_str(), nullptr)) {
                    phone.PhoneId = target->PhoneId;
                    std::free(phone.Name);
                    phone.Name = DupString(target->Name, nullptr);
                }
            }
            text += phone.Name != nullptr ? phone.Name : "";
            if (entry->CarriesTone == 1) text += std::to_string(pron.tone);
            if (p + 1 != items.size()) text += ' ';
        }
        pron.SetText(text.c_str(), nullptr);
    }
    word->Pron = std::move(prons);
    return kAnalyzerOk;
}

enum class Variant { kAmerican, kBritish };

// Names a piece that Festival gave no words for (English unavailable, or an error in Festival,
// which has said its own part) as it is left out: from its first letter or digit to its last, as
// punctuation and blanks hold no word.
void SayLeftOut(const std::string& piece) {
    const auto readable = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const auto first = std::find_if(piece.begin(), piece.end(), readable);
    if (first == piece.end()) return;
    const auto last = std::find_if(piece.rbegin(), piece.rend(), readable).base();
    PrintErrLine("no English reading for \"" + std::string(first, last) +
                 "\": left out of the sentence");
}

// What the conversion of one piece's Festival words needs.
struct FestivalRead {
    const LanguageRecord* record;
    const TextSegment* segment;
    Variant variant;
    bool phrasing;
    std::unordered_set<std::string>* recounted;  // British only: see SayRecounted
    std::vector<WordItem*>* words;               // the output
};

// Binds the record and asks Festival whether it can analyse `language`; see Init in the header.
void InitEnglish(const LanguageRecord* record, const char* language, const LanguageRecord** bound,
                 bool* festival_ready, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    *bound = record;
    const std::optional<std::string> problem = festival_frontend::FestivalLanguageProblem(language);
    *festival_ready = !problem;
    if (problem) PrintErrLine("English analysis unavailable: " + *problem);
    SetAnalyzerStatus(status, problem ? kAnalyzerStepFailed : kAnalyzerOk);
}

// Appends the word records of Festival's words to the output; the status of the last word that
// could not be built, or 0.
int32_t ConvertFestivalWords(const FestivalRead* read,
                             const std::vector<FestivalWord>& festival_words) {
    int32_t collected = 0;
    auto pairs = CollectFestivalWords(festival_words, &collected,
                                      read->variant == Variant::kAmerican && read->phrasing);
    int32_t last_failure = kAnalyzerOk;
    for (const auto& [item, word] : pairs) {
        const int32_t status =
            read->variant == Variant::kBritish
                ? BritishPronunciation(*item, read->record->PhoneSet.get(), read->recounted, word)
                : AmericanPronunciation(*item, *read->record, word);
        if (status == kAnalyzerOk || (read->variant == Variant::kAmerican && read->phrasing)) {
            if (status != kAnalyzerOk) {
                // Kept as a punctuation word, which the sentence driver drops.
                word->Pron.reset();
                word->SetPos("w");
                last_failure = status;
            }
            word->State = &read->segment->State;
            word->LanguageType = 1;
            read->words->push_back(word);
        } else {
            delete word;
            last_failure = status;
        }
    }
    return last_failure;
}

// Where Festival's reading of an American phrased piece begins; what comes before it becomes
// one punctuation word. Festival reads as nothing the blanks, its punctuation, a hyphen and the
// characters beyond ASCII there, but reads every other ASCII symbol ("&", "@", "*"), and a token
// cut after its first characters is another token ("__NOTE:__" is Festival's emphasis, "NOTE:__"
// is not): so the reading begins at the first letter or symbol, or, when a digit comes first, at
// the start of the digit's token, so that the signs written with a number ("-5", ".5") stay with
// it; the opening quotes and brackets there ("(42)") are left out, as before a letter, since
// Festival would strip them anyway. npos for a piece with no letter, digit or symbol.
std::size_t FestivalReadingStart(const std::string& text) {
    static constexpr std::string_view kUnread = "\"'`.,:;!?(){}[]-";
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto first = std::find_if(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 0x7F && kUnread.find(c) == std::string_view::npos;
    });
    if (first == text.end()) return std::string::npos;
    auto start = first;
    if (digit(*first)) {
        static constexpr std::string_view kOpening = "\"'`({[";
        while (start != text.begin()) {
            const char before = *(start - 1);
            if (before == ' ' || before == '\t' || before == '\n' || before == '\r' ||
                kOpening.find(before) != std::string_view::npos) {
                break;
            }
            --start;
        }
    }
    return static_cast<std::size_t>(start - text.begin());
}

void AnalyzeEnglishSegment(std::string text, const TextSegment* segment,
                           std::vector<WordItem*>& words, int32_t* status, Variant variant,
                           bool phrasing, const LanguageRecord* record, bool festival_ready,
                           EnglishReadingCache& cache,
                           std::unordered_set<std::string>* recounted = nullptr) {
    if (text.empty()) {
        SetAnalyzerStatus(status, kAnalyzerOk);
        return;
    }
    if (segment == nullptr || record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    int32_t prepared_status = 0;
    std::string prepared =
        KeepNarrowCharactersNamingTheRest(FoldWidePunctuation(text), &prepared_status);
    if (prepared_status != 0) {
        SetAnalyzerStatus(status, prepared_status);
        return;
    }
    std::vector<WordItem*> output;
    std::string opening;  // the punctuation before the first letter or number, read apart
    if (variant == Variant::kAmerican && phrasing) {
        const std::size_t start = FestivalReadingStart(prepared);
        if (start == std::string::npos) {
            words.push_back(NewPunctuationWord(prepared, segment));
            SetAnalyzerStatus(status, kAnalyzerOk);
            return;
        }
        if (start != 0) {
            opening = prepared.substr(0, start);
            output.push_back(NewPunctuationWord(opening, segment));
            prepared.erase(0, start);
        }
    }

    const std::size_t festival_words = output.size();
    const int64_t messages_before = t_word_messages;
    if (cache.Find(prepared, phrasing, &segment->State, output)) {
        words.insert(words.end(), output.begin(), output.end());
        SetAnalyzerStatus(status, kAnalyzerOk);
        return;
    }

    // Init has said why Festival is not ready; the piece then fails as when Festival returns
    // nothing.
    std::shared_ptr<const std::vector<FestivalWord>> festival_read;
    uint64_t setup = 0;
    bool whole = true;  // no token of the piece left out
    if (festival_ready) {
        FestivalLock lock;
        setup = festival_frontend::frontend_setup_generation();
        const uint64_t left_out = festival_frontend::frontend_tokens_left_out();
        festival_read = festival_frontend::frontend_read_words(
            prepared.c_str(), variant == Variant::kBritish ? kBritishEnglish : kAmericanEnglish);
        whole = festival_frontend::frontend_tokens_left_out() == left_out;
    }
    if (!festival_read) {
        // The piece fails as a whole, the punctuation word before its first letter with it.
        SayLeftOut(opening + prepared);
        ReleaseWords(output);
        SetAnalyzerStatus(status, kAnalyzerStepFailed);
        return;
    }
    const FestivalRead read{record, segment, variant, phrasing, recounted, &output};
    const int32_t read_status = ConvertFestivalWords(&read, *festival_read);
    // A word that failed the same way again is part of what the piece gives; the status of the
    // piece is that of its words only when it gave none.
    const bool gave_words = output.size() > festival_words;
    // A piece that left a token out is read again, so that each reading says so.
    if ((read_status == kAnalyzerOk || gave_words) && whole && t_word_messages == messages_before) {
        cache.Store(prepared, phrasing,
                    std::vector<WordItem*>(output.begin() + festival_words, output.end()), setup);
    }
    words.insert(words.end(), output.begin(), output.end());
    SetAnalyzerStatus(status, output.empty() ? read_status : kAnalyzerOk);
}

}  // namespace

EnglishReadingCache::EnglishReadingCache()
    : kept_(kCapacity), setup_(festival_frontend::frontend_setup_generation()) {}
EnglishReadingCache::~EnglishReadingCache() = default;

bool EnglishReadingCache::Find(const std::string& piece, bool phrasing, const SsmlState* state,
                               std::vector<WordItem*>& words) {
    FollowSetup();
    const auto* kept = kept_.Find(std::string(1, phrasing ? '1' : '0') + piece);
    if (kept == nullptr) return false;
    std::vector<WordItem*> copies;
    for (const auto& word : *kept) {
        auto* copy = new WordItem();
        if (copy->CopyFrom(word.get(), nullptr, true) != 0) {
            delete copy;
            ReleaseWords(copies);
            return false;
        }
        copy->State = state;
        copies.push_back(copy);
    }
    words.insert(words.end(), copies.begin(), copies.end());
    return true;
}

void EnglishReadingCache::Store(const std::string& piece, bool phrasing,
                                const std::vector<WordItem*>& words, uint64_t setup) {
    FollowSetup();
    if (piece.size() > kMaxKeyBytes || setup != setup_) return;
    std::string key = std::string(1, phrasing ? '1' : '0') + piece;
    if (kept_.Contains(key)) return;
    std::vector<std::unique_ptr<WordItem>> kept;
    for (const WordItem* word : words) {
        auto copy = std::make_unique<WordItem>();
        if (copy->CopyFrom(word, nullptr, true) != 0) return;
        copy->State = nullptr;
        kept.push_back(std::move(copy));
    }
    kept_.Insert(std::move(key), std::move(kept));
}

void EnglishReadingCache::Clear() { kept_.Clear(); }

void EnglishReadingCache::FollowSetup() {
    const uint64_t now = festival_frontend::frontend_setup_generation();
    if (now == setup_) return;
    kept_.Clear();
    setup_ = now;
}

std::vector<std::pair<int32_t, int32_t>> RebuildBritishSyllables(
    const std::vector<std::string>& names, const std::vector<bool>& vowels,
    const std::vector<int32_t>& ids) {
    const auto count = static_cast<int32_t>(names.size());
    auto next_vowel = [&](int32_t from) {
        for (int32_t j = from; j < count; ++j) {
            if (vowels[static_cast<std::size_t>(j)]) return j;
        }
        return -1;
    };
    auto opens_with_t_r = [&](int32_t at) {
        return at + 1 < count && names[static_cast<std::size_t>(at)] == "t" &&
               names[static_cast<std::size_t>(at) + 1] == "r";
    };
    std::vector<std::pair<int32_t, int32_t>> syllables;
    int32_t first = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool ends = i == count - 1 || ids[static_cast<std::size_t>(i)] == -1;
        if (!ends && vowels[static_cast<std::size_t>(i)]) {
            const int32_t vowel = next_vowel(i + 1);
            const int32_t consonants = vowel < 0 ? -1 : vowel - i - 1;
            ends = consonants == 0 || consonants == 1 || (consonants >= 2 && opens_with_t_r(i + 1));
        } else if (!ends && i > 0 && vowels[static_cast<std::size_t>(i) - 1]) {
            // The first of two or more consonants between vowels closes the syllable, unless
            // they begin with "t r".
            const int32_t vowel = next_vowel(i);
            ends = vowel >= 0 && vowel - i >= 2 && !opens_with_t_r(i);
        }
        if (ends) {
            syllables.emplace_back(first, i);
            first = i + 1;
        }
    }
    return syllables;
}

std::vector<std::pair<const FestivalWord*, WordItem*>> CollectFestivalWords(
    const std::vector<FestivalWord>& festival_words, int32_t* status, bool phrasing) {
    std::vector<std::pair<const FestivalWord*, WordItem*>> pairs;
    {
        WordItem* previous = nullptr;
        for (const FestivalWord& festival_word : festival_words) {
            const FestivalWord* item = &festival_word;
            const std::string& name = item->name;
            if (name == "'s" && item->syllables.empty()) continue;
            const std::string& pbreak = item->pbreak;
            // The tagger calls some words punctuation ("c", "#"); what Festival gave syllables
            // is read as a word.
            if (item->pos == "punc" && item->syllables.empty()) {
                if (previous != nullptr) {
                    previous->Break = std::max(previous->Break, pbreak == "BB" ? 4 : 3);
                    previous->HardBreak = 1;
                }
                if (phrasing) {
                    auto* word = new WordItem();
                    word->SetPos("w");
                    word->SetName(name.c_str());
                    pairs.emplace_back(item, word);
                    previous = word;
                }
                continue;
            }
            auto* word = new WordItem();
            if (word->SetPos(PosCode(item->gpos)) != 0 || word->SetName(name.c_str()) != 0) {
                delete word;
                previous = nullptr;
                continue;
            }
            word->Break = pbreak == "B" ? 3 : pbreak == "BB" ? 4 : 1;
            pairs.emplace_back(item, word);
            previous = word;
        }
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return pairs;
}

void AnalyzeEnglishFragment(ILocaleTextAnalyzer* analyzer, UttFragment* fragment,
                            bool record_stages, StageTexts& stages, int32_t* status,
                            bool phrasing) {
    // The stages are those of this sentence only: one without words records none.
    stages.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    if (fragment->StartIndex > fragment->EndIndex) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }
    const auto segment_count = static_cast<int32_t>(fragment->Segments.size());
    std::vector<WordItem*> words;
    int32_t last_status = kAnalyzerOk;
    for (int32_t s = fragment->StartIndex; s <= fragment->EndIndex && s < segment_count; ++s) {
        const TextSegment* segment = fragment->Segments[static_cast<std::size_t>(s)];
        if (segment == nullptr || s < 0) continue;
        std::string piece;
        if (fragment->StartIndex == fragment->EndIndex) {
            piece =
                SegmentSubstr(segment, fragment->StartPos, fragment->EndPos - fragment->StartPos);
        } else if (s == fragment->StartIndex) {
            piece = SegmentSubstr(segment, fragment->StartPos,
                                  static_cast<int32_t>(segment->Text.size()) - fragment->StartPos);
        } else if (s == fragment->EndIndex) {
            piece = SegmentSubstr(segment, 0, fragment->EndPos);
        } else {
            piece = segment->Text;
        }
        std::vector<WordItem*> piece_words;
        int32_t piece_status = kAnalyzerOk;
        analyzer->AnalyzeSegment(piece, segment, piece_words, &piece_status);
        last_status = piece_status;
        if (piece_status != kAnalyzerOk) {
            ReleaseWords(piece_words);
            continue;
        }
        words.insert(words.end(), piece_words.begin(), piece_words.end());
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, last_status);
        return;
    }

    // The words with their punctuation, for the stages only.
    std::vector<WordItem*> copy;
    if (phrasing && record_stages) {
        for (const WordItem* word : words) {
            auto* duplicate = new WordItem();
            duplicate->CopyFrom(word, nullptr, true);
            copy.push_back(duplicate);
        }
    }
    if (phrasing) {
        std::vector<WordItem*> kept;
        for (WordItem* word : words) {
            if (word->IsPunctuation()) {
                delete word;
            } else {
                kept.push_back(word);
            }
        }
        words.swap(kept);
    }
    if (!words.empty()) words.back()->Break = 4;
    if (record_stages) {
        stages["finalbreak"] = FormatStageBreaks(words);
        stages["finalpron"] = FormatStagePronunciations(words);
        if (phrasing) {
            stages["pronplus"] = FormatStagePronPlus(copy);
            stages["wordlist"] = FormatStageWordListJson(copy);
        }
    }
    ReleaseWords(copy);
    int32_t stored = kAnalyzerOk;
    // The words are released after: what they hold is taken, not copied.
    fragment->TakeWords(words, &stored);
    ReleaseWords(words);
    SetAnalyzerStatus(status, stored);
}

// LocaleTextAnalyzerEnUS

void LocaleTextAnalyzerEnUS::Init(const LanguageRecord* record, int32_t* status) {
    cache_.Clear();
    InitEnglish(record, kAmericanEnglish, &record_, &festival_ready_, status);
}

void LocaleTextAnalyzerEnUS::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeEnglishFragment(this, fragment, record_stages_, stage_texts_, status, phrasing());
}

void LocaleTextAnalyzerEnUS::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    AnalyzeEnglishSegment(std::move(text), segment, words, status, Variant::kAmerican, phrasing(),
                          record_, festival_ready_, cache_);
}

// LocaleTextAnalyzerEnGB

void LocaleTextAnalyzerEnGB::Init(const LanguageRecord* record, int32_t* status) {
    cache_.Clear();
    InitEnglish(record, kBritishEnglish, &record_, &festival_ready_, status);
}

void LocaleTextAnalyzerEnGB::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeEnglishFragment(this, fragment, false, stage_texts_, status, false);
}

void LocaleTextAnalyzerEnGB::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    AnalyzeEnglishSegment(std::move(text), segment, words, status, Variant::kBritish, false,
                          record_, festival_ready_, cache_, &recounted_);
}
