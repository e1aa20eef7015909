#include "analyzer/japanese_analyzer.h"

// Open JTalk's headers; mecab.h is Debian's MeCab header with the Mecab handle after it.
#include <jpcommon.h>
#include <mecab.h>
#include <njd.h>
// The passes' headers use the handles' types without including their headers.
#include <mecab2njd.h>
#include <njd2jpcommon.h>
#include <njd_set_accent_phrase.h>
#include <njd_set_accent_type.h>
#include <njd_set_digit.h>
#include <njd_set_long_vowel.h>
#include <njd_set_pronunciation.h>
#include <njd_set_unvoiced_vowel.h>
#include <text2mecab.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analyzer/stage_format.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

constexpr const char* kPausePhoneme = "pau";

// The phone-set name of an Open JTalk phoneme: devoiced vowels (capitals) and the moraic nasal
// have names of their own.
const char* PhoneName(const char* phoneme) {
    switch (phoneme[0]) {
        case 'A':
            return "ax";
        case 'E':
            return "ex";
        case 'I':
            return "ix";
        case 'N':
            return "nn";
        case 'O':
            return "ox";
        case 'U':
            return "ux";
        default:
            return phoneme;
    }
}

// The length that text2mecab gives a sequence by its lead byte, 0 for any other byte.
int Text2MecabSequenceLength(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

// text2mecab copies a whole sequence once it sees its lead byte, so a sequence cut short by the
// end of the text would be read past the end: it is dropped.
void DropIncompleteTail(std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if (byte >= 0x80 && byte <= 0xBF) continue;  // a continuation byte: look further back
        const int length = Text2MecabSequenceLength(byte);
        if (length > static_cast<int>(back)) text.resize(size - back);
        return;
    }
}

// Open JTalk copies each comma-separated field of a word's MeCab line ("surface,feature") into a
// 1024-byte buffer, and some of its passes write a prefix and a field into one. Only a damaged or
// hostile dictionary gives fields anywhere near that long: the dictionary's longest is about a
// hundred bytes, and an unknown word's surface is at most MeCab's grouping size of 24 characters.
constexpr std::size_t kMaxFeatureFieldBytes = 512;

bool FieldsFitOpenJTalk(char** features, int size) {
    for (int i = 0; i < size; ++i) {
        if (features == nullptr || features[i] == nullptr) return false;
        std::size_t run = 0;
        for (const char* c = features[i]; *c != '\0'; ++c) {
            run = *c == ',' ? 0 : run + 1;
            if (run > kMaxFeatureFieldBytes) return false;
        }
    }
    return true;
}

// JPCommon_make_label without its last step: the label's words, accent phrases, moras and
// phoneme chain, which are all the analysis reads. That step only writes the full-context label
// strings, read by nobody here; it took most of the analysis time, and more the longer the
// sentence, since it counts each phoneme's neighbours anew.
void MakeLabel(JPCommon* jpcommon) {
    if (jpcommon->label != nullptr) {
        JPCommonLabel_clear(jpcommon->label);
    } else {
        jpcommon->label = static_cast<JPCommonLabel*>(std::calloc(1, sizeof(JPCommonLabel)));
        if (jpcommon->label == nullptr) return;
    }
    JPCommonLabel_initialize(jpcommon->label);
    for (JPCommonNode* node = jpcommon->head; node != nullptr; node = node->next) {
        JPCommonLabel_push_word(jpcommon->label, JPCommonNode_get_surface(node),
                                JPCommonNode_get_pron(node), JPCommonNode_get_pos(node),
                                JPCommonNode_get_ctype(node), JPCommonNode_get_cform(node),
                                JPCommonNode_get_acc(node), JPCommonNode_get_chain_flag(node));
    }
}

// The links from `first` to `last` along `next`, both counted; 0 when either is missing or `last`
// is never reached.
template <typename Link>
int32_t CountChain(const Link* first, const Link* last) {
    if (first == nullptr || last == nullptr) return 0;
    int32_t count = 1;
    for (const Link* link = first; link != last; link = link->next) {
        if (link->next == nullptr || count == INT32_MAX) return 0;
        ++count;
    }
    return count;
}

void FreeWords(std::vector<WordItem*>& words) {
    for (WordItem* word : words) delete word;
    words.clear();
}

}  // namespace

int32_t JapaneseMoraPitch(int32_t accent, int32_t index) {
    if (accent == 0) return index == 1 ? 0 : 1;
    if (accent == 1) return index == 1 ? 1 : 0;
    if (index == 1) return 0;
    return index <= accent ? 1 : 0;
}

struct LocaleTextAnalyzerJaJP::Handles {
    std::unique_ptr<Mecab> mecab;
    std::unique_ptr<NJD> njd;
    std::unique_ptr<JPCommon> jpcommon;
};

LocaleTextAnalyzerJaJP::LocaleTextAnalyzerJaJP() : handles_(std::make_unique<Handles>()) {}

LocaleTextAnalyzerJaJP::~LocaleTextAnalyzerJaJP() { ReleaseHandles(); }

bool LocaleTextAnalyzerJaJP::has_mecab_handle() const { return handles_->mecab != nullptr; }

bool LocaleTextAnalyzerJaJP::has_text_handles() const {
    return handles_->njd != nullptr && handles_->jpcommon != nullptr;
}

void LocaleTextAnalyzerJaJP::ReleaseHandles() {
    Reset();
    if (Mecab* mecab = handles_->mecab.get()) {
        // The model is the record's; the tagger and lattice are gone after every piece.
        mecab->model = nullptr;
        Mecab_clear(mecab);
    }
    handles_->mecab.reset();
    handles_->njd.reset();
    handles_->jpcommon.reset();
}

void LocaleTextAnalyzerJaJP::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    ReleaseHandles();
    record_ = record;
    handles_->mecab.reset(new (std::nothrow) Mecab);
    if (!handles_->mecab) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    Mecab_initialize(handles_->mecab.get());
    if (record->MecabModel == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerStepFailed);
        return;
    }
    handles_->mecab->model = record->MecabModel.get();
    handles_->njd.reset(new (std::nothrow) NJD);
    handles_->jpcommon.reset(new (std::nothrow) JPCommon);
    if (!handles_->njd || !handles_->jpcommon) {
        handles_->njd.reset();
        handles_->jpcommon.reset();
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    NJD_initialize(handles_->njd.get());
    JPCommon_initialize(handles_->jpcommon.get());
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerJaJP::Reset() {
    if (handles_->mecab) Mecab_refresh(handles_->mecab.get());
    if (handles_->njd) NJD_refresh(handles_->njd.get());
    if (handles_->jpcommon) JPCommon_refresh(handles_->jpcommon.get());
    user_dict_ = nullptr;
}

void LocaleTextAnalyzerJaJP::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    std::vector<WordItem*> piece_words;
    const int32_t result = AnalyzePiece(text, segment, piece_words);
    words.insert(words.end(), piece_words.begin(), piece_words.end());
    SetAnalyzerStatus(status, result);
}

int32_t LocaleTextAnalyzerJaJP::AnalyzePiece(const std::string& text, const TextSegment* segment,
                                             std::vector<WordItem*>& words) {
    Mecab* mecab = handles_->mecab.get();
    NJD* njd = handles_->njd.get();
    JPCommon* jpcommon = handles_->jpcommon.get();
    auto* model = mecab != nullptr ? static_cast<MeCab::Model*>(mecab->model) : nullptr;
    if (model == nullptr || njd == nullptr || jpcommon == nullptr) return kAnalyzerStepFailed;
    // Nothing to analyse gives no label word; MeCab need not be asked.
    if (text.empty()) return kAnalyzerMissing;

    int32_t result = kAnalyzerOk;
    std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    std::unique_ptr<MeCab::Lattice> lattice(tagger ? model->createLattice() : nullptr);
    if (!tagger || !lattice) {
        result = kAnalyzerStepFailed;
    } else {
        mecab->tagger = tagger.get();
        mecab->lattice = lattice.get();

        std::string input = text;
        DropIncompleteTail(input);
        // text2mecab writes at most three bytes for each byte it reads, and a terminator.
        const std::size_t capacity = 3 * input.size() + 3;
        std::unique_ptr<char[]> rewritten(
            input.size() < (SIZE_MAX - 3) / 3 ? new (std::nothrow) char[capacity]() : nullptr);
        if (!rewritten) {
            result = kAnalyzerNoMemory;
        } else {
            text2mecab(rewritten.get(), input.c_str());
            // A failed analysis leaves no features, and so no words.
            Mecab_analysis(mecab, rewritten.get());
            rewritten.reset();

            if (!FieldsFitOpenJTalk(Mecab_get_feature(mecab), Mecab_get_size(mecab))) {
                result = kAnalyzerBadValue;
            } else {
                mecab2njd(njd, Mecab_get_feature(mecab), Mecab_get_size(mecab));
                njd_set_pronunciation(njd);
                njd_set_digit(njd);
                njd_set_accent_phrase(njd);
                njd_set_accent_type(njd);
                njd_set_unvoiced_vowel(njd);
                njd_set_long_vowel(njd);
                njd2jpcommon(jpcommon, njd);
                MakeLabel(jpcommon);

                const JPCommonLabel* label = jpcommon->label;
                if (label == nullptr || label->word_head == nullptr) result = kAnalyzerMissing;
            }
        }
    }

    if (result == kAnalyzerOk) {
        for (const JPCommonLabelWord* label_word = jpcommon->label->word_head;
             label_word != nullptr; label_word = label_word->next) {
            std::unique_ptr<WordItem> word(new (std::nothrow) WordItem);
            if (!word) continue;
            if (BuildMoraProns(word.get(), label_word, nullptr) != kAnalyzerOk) continue;
            if (word->SetPos(label_word->pos) != kAnalyzerOk) continue;
            if (word->SetName(label_word->surface) != kAnalyzerOk) continue;
            const JPCommonLabelPhoneme* last =
                label_word->tail != nullptr ? label_word->tail->tail : nullptr;
            const JPCommonLabelPhoneme* after = last != nullptr ? last->next : nullptr;
            if (after != nullptr && after->phoneme != nullptr &&
                std::strcmp(after->phoneme, kPausePhoneme) == 0) {
                word->Break = 3;
                word->HardBreak = 1;
            } else {
                word->Break = 1;
            }
            word->LanguageType = 1;
            word->State = segment != nullptr ? &segment->State : nullptr;
            words.push_back(word.release());
        }
    }
    if (result != kAnalyzerOk) FreeWords(words);

    Reset();
    // The tagger and lattice were this piece's alone; the model stays with the record.
    if (mecab != nullptr) {
        mecab->tagger = nullptr;
        mecab->lattice = nullptr;
    }
    return result;
}

int32_t LocaleTextAnalyzerJaJP::BuildMoraProns(WordItem* word, const _JPCommonLabelWord* label_word,
                                               int32_t* status) const {
    if (label_word == nullptr || word == nullptr) return SetAnalyzerStatus(status, 1);
    const JPCommonLabelMora* first = label_word->head;
    const int32_t mora_count = CountChain(first, label_word->tail);
    if (mora_count == 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
    const int32_t accent = label_word->acc;
    if (accent < 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
    const LanguagePhoneSet* phones = record_ != nullptr ? record_->PhoneSet.get() : nullptr;

    auto prons = std::unique_ptr<PronList>(new (std::nothrow) PronList);
    if (prons) prons->Items = new (std::nothrow) WordPron[mora_count];
    if (!prons || prons->Items == nullptr) return SetAnalyzerStatus(status, kAnalyzerNoMemory);
    prons->Count = mora_count;

    const JPCommonLabelMora* mora = first;
    for (int32_t m = 0; m < mora_count; ++m, mora = mora->next) {
        const JPCommonLabelPhoneme* head = mora->head;
        const int32_t phone_count = CountChain(head, mora->tail);
        if (phone_count == 0) return SetAnalyzerStatus(status, kAnalyzerBadValue);
        WordPron& pron = prons->Items[m];
        pron.phone_list = new (std::nothrow) SyllableItem[phone_count];
        if (pron.phone_list == nullptr) return SetAnalyzerStatus(status, kAnalyzerNoMemory);
        pron.phone_count = phone_count;

        const int32_t pitch = JapaneseMoraPitch(accent, m + 1);
        std::string text;
        const JPCommonLabelPhoneme* phoneme = head;
        for (int32_t p = 0; p < phone_count; ++p, phoneme = phoneme->next) {
            if (phoneme->phoneme == nullptr) return SetAnalyzerStatus(status, kAnalyzerBadValue);
            const char* name = PhoneName(phoneme->phoneme);
            const SyllableItem* entry = FindSyllable(phones, name, nullptr);
            if (entry == nullptr) return SetAnalyzerStatus(status, kAnalyzerBadValue);
            if (int32_t copied = pron.phone_list[p].CopyFrom(entry, nullptr); copied != 0) {
                return SetAnalyzerStatus(status, copied);
            }
            if (p > 0) text += ' ';
            text += name;
        }
        text += static_cast<char>('0' + pitch);
        pron.tone = pitch;
        if (int32_t set = pron.SetText(text.c_str(), nullptr); set != 0) {
            return SetAnalyzerStatus(status, set);
        }
    }
    word->Pron = std::move(prons);
    return SetAnalyzerStatus(status, kAnalyzerOk);
}

void LocaleTextAnalyzerJaJP::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    const SegmentList& segments = fragment->Segments;
    const auto segment_at = [&segments](int64_t index) -> const TextSegment* {
        return index >= 0 && index < static_cast<int64_t>(segments.size()) ? segments[index]
                                                                           : nullptr;
    };
    // Positions are taken in 64 bits so that no difference of two of them overflows.
    const auto piece_of = [](const TextSegment* segment, int64_t position, int64_t length) {
        if (segment == nullptr || position < 0 || position > INT32_MAX || length <= 0 ||
            length > INT32_MAX) {
            return std::string();
        }
        return SegmentSubstr(segment, static_cast<int32_t>(position), static_cast<int32_t>(length));
    };

    std::vector<WordItem*> words;
    int32_t result = kAnalyzerOk;
    const int64_t first = fragment->StartIndex;
    const int64_t last = fragment->EndIndex;
    if (first > last) {
        result = kAnalyzerBadValue;
    } else {
        bool any_succeeded = false;
        const auto count = static_cast<int64_t>(segments.size());
        for (int64_t index = first; index <= last;) {
            const TextSegment* segment = segment_at(index);
            const int64_t size =
                segment != nullptr ? static_cast<int64_t>(segment->Text.size()) : 0;
            const int64_t from = index == first ? fragment->StartPos : 0;
            const int64_t to = index == last ? fragment->EndPos : size;
            std::vector<WordItem*> piece_words;
            result = AnalyzePiece(piece_of(segment, from, to - from), segment, piece_words);
            if (result == kAnalyzerOk) {
                any_succeeded = true;
                words.insert(words.end(), piece_words.begin(), piece_words.end());
            }
            // Indices outside the list give empty pieces, which change nothing but the result of
            // the last one: skip to the list, or to the last index.
            int64_t next = index + 1;
            if (next < 0 && next < last) next = std::min<int64_t>(0, last);
            if (next >= count && next < last) next = last;
            index = next;
        }
        if (any_succeeded) result = kAnalyzerOk;
        if (result == kAnalyzerOk && !words.empty()) words.back()->Break = 4;
    }

    if (record_stages_) {
        stage_texts_["input"] = fragment->GetText();
        stage_texts_["ws"] = FormatStageWords(words, true);
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, result);
        return;
    }
    if (record_stages_) {
        stage_texts_["finalbreak"] = FormatStageBreaks(words);
        stage_texts_["finalpron"] = FormatStagePronunciations(words);
        stage_texts_["symbolseq"] = FormatStageSymbols(words);
    }
    fragment->SetWords(words, &result);
    FreeWords(words);
    SetAnalyzerStatus(status, result);
}
