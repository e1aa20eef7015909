#include "module/language/language_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analyzer/nn/float_vector.h"
#include "common/file_ptr.h"
#include "common/interrupt.h"
#include "common/lang_alias.h"
#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "common/version.h"
#include "module/language/stored_values.h"

namespace {

using stored::CountFits;
using stored::ReadBytes;

// The smallest stored forms, for checking counts against the bytes left: a record is at least its
// type id, its phone count and the twenty-five item flags; a phone its five numbers around an
// empty name; a network its length.
constexpr int64_t kMinRecordBytes = 4 + 4 + 25 * 4;
constexpr int64_t kMinPhoneBytes = 4 + 1 + 5 * 4;
constexpr int64_t kMinStringBytes = 1;
constexpr int64_t kMinNetBytes = 4;
constexpr int64_t kSixByteEntryBytes = 6;
static_assert(sizeof(std::array<uint8_t, 6>) == kSixByteEntryBytes, "entries are read in one go");

constexpr int kItemCount = 25;
// The items by their number, as the writers of the file name them.
constexpr std::array<std::string_view, kItemCount + 1> kItemNames = {
    "",        "SixByteTable", "BreakModel",  "PosTags",      "Embedding",   "Lexicon",
    "TabMapB", "ReplaceMap",   "TabMapD",     "EnLexicon",    "TrieDictA",   "TrieDictB",
    "TnRules", "CommaTrie",    "StringListA", "StringListB",  "StringListC", "StringA",
    "StringB", "Polyphone",    "AuxNet",      "FloatVectorA", "StringListD", "TabMapF",
    "TabMapG", "FloatVectorB"};
constexpr int kPolyphoneItem = 19;
constexpr int kMaxSectionNameLength = 100;

// The quantised embedding block's marker, the GUID BED0D466-0C51-4AD9-9EF2-D9870272F6B6 in its
// binary layout. Comparing the bytes is comparing the GUID's upper-case text form.
constexpr std::array<unsigned char, 16> kEmbeddingMarker = {
    0x66, 0xD4, 0xD0, 0xBE, 0x51, 0x0C, 0xD9, 0x4A, 0x9E, 0xF2, 0xD9, 0x87, 0x02, 0x72, 0xF6, 0xB6};

enum class Section {
    kPolyRules,
    kBreakRules,
    kToneRules,
    kToneData,
    kErhuaRules,
    kAddressBreakModel,
    kBreakPostProcess,
    kTransfBreakModels,
    kPosTagger,
    kCharPhoneAlign,
};

// The named sections in the only order in which a record may hold them.
constexpr std::array<std::pair<Section, std::string_view>, 10> kSections = {{
    {Section::kPolyRules, "PolyRuleData"},
    {Section::kBreakRules, "BreakRuleData"},
    {Section::kToneRules, "ToneRuleData"},
    {Section::kToneData, "ToneData"},
    {Section::kErhuaRules, "ErhuaRuleData"},
    {Section::kAddressBreakModel, "AddressBreakModelData"},
    {Section::kBreakPostProcess, "BreakPostProcessData"},
    {Section::kTransfBreakModels, "TransfBreakModelData"},
    {Section::kPosTagger, "LaposModelData"},
    {Section::kCharPhoneAlign, "CharPhoneAlignData"},
}};

bool IsToneDataSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A "ToneData" text: surrounding blanks dropped, then an optional sign and decimal digits; text
// after the digits is ignored and no digits read as 0. Values beyond int32 saturate.
int32_t ParseToneValue(std::string_view text) {
    while (!text.empty() && IsToneDataSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Appends `count` strings (checked against the bytes left by the caller) to `strings`.
int32_t ReadStrings(std::FILE* file, int32_t count, std::vector<std::string>& strings) {
    strings.reserve(strings.size() + std::max(count, 0));
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t status = ReadStoredString(file, strings.emplace_back()); status != 0) {
            strings.pop_back();
            return status;
        }
    }
    return 0;
}

// The rule sources of the TN block at `start` of the file being read, for a record of the
// language `name`: `rules`, or the same sources read before from the same file, which every engine
// reading it shares (a TN is read-only once loaded, and a record's is only ever a source). A file
// is the same while its device, inode, size and modification time are; one without a descriptor
// (in memory) shares nothing.
std::shared_ptr<const TN> SharedTnSource(std::FILE* file, long start, std::string_view name,
                                         std::shared_ptr<const TN> rules) {
    struct stat info {};
    const int descriptor = ::fileno(file);
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || start < 0) return rules;
    using Key = std::tuple<dev_t, ino_t, off_t, int64_t, long, std::string>;
    static auto* mutex = new std::mutex;
    static auto* sources = new std::map<Key, std::weak_ptr<const TN>>;
    Key key{info.st_dev,  info.st_ino,
            info.st_size, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
            start,        std::string(name)};
    std::lock_guard<std::mutex> lock(*mutex);
    std::weak_ptr<const TN>& kept = (*sources)[key];
    if (std::shared_ptr<const TN> shared = kept.lock()) return shared;
    kept = rules;
    // Sources that no record holds any longer go, so that the map follows the engines alive.
    for (auto entry = sources->begin(); entry != sources->end();) {
        entry = entry->second.expired() ? sources->erase(entry) : std::next(entry);
    }
    return rules;
}

// Reads one record, item by item and section by section.
class RecordReader {
  public:
    RecordReader(LanguageRecord& record, std::FILE* file) : record_(record), file_(file) {}

    int32_t Read() {
        part_ = "its language type";
        if (int32_t status = ReadInt32LE(file_, &record_.TypeId); status != 0) return status;
        typed_ = true;
        part_ = "its phone table";
        if (int32_t status = ReadPhoneTable(); status != 0) return status;
        if (int32_t status = ReadItems(); status != 0) return status;
        return ReadSections();
    }

    // What was being read when the record failed, and what is known of why: "item 12 (TnRules)",
    // and a value that is out of its range, when the reader here saw it.
    const std::string& part() const { return part_; }
    const std::string& detail() const { return detail_; }
    bool typed() const { return typed_; }

  private:
    int32_t ReadPhoneTable() {
        record_.PhoneSet = std::make_unique<LanguagePhoneSet>();
        int32_t count = 0;
        if (int32_t status = ReadInt32LE(file_, &count); status != 0) return status;
        if (count <= 0) return 0;
        if (!CountFits(file_, count, kMinPhoneBytes)) return 16;
        LanguagePhoneSet& phones = *record_.PhoneSet;
        phones.Phones = new (std::nothrow) SyllableItem[count];
        if (phones.Phones == nullptr) return 2;
        phones.Count = count;
        for (int32_t i = 0; i < count; ++i) {
            SyllableItem& phone = phones.Phones[i];
            int32_t status = ReadInt32LE(file_, &phone.PhoneId);
            if (status != 0) return status;
            phone.Name = ReadVarString(file_, &status);
            if (status != 0) return status;
            int32_t stored_attr2 = 0;
            for (int32_t* field : {&phone.CarriesTone, &phone.PhoneAttr1, &stored_attr2,
                                   &phone.PhoneAttr3, &phone.PhoneAttr4}) {
                if ((status = ReadInt32LE(file_, field)) != 0) return status;
            }
            // The file stores the second attribute inverted: 0 for 1, 1 for 0.
            phone.PhoneAttr2 = stored_attr2 == 0 ? 1 : stored_attr2 == 1 ? 0 : -1;
        }
        return 0;
    }

    int32_t ReadItems() {
        for (int item = 1; item <= kItemCount; ++item) {
            part_ = "item " + std::to_string(item) + " (" + std::string(kItemNames[item]) + ")";
            const long flag_position = std::ftell(file_);
            int32_t flag = 0;
            if (int32_t status = ReadInt32LE(file_, &flag); status != 0) return status;
            int32_t status = 0;
            if (item == kPolyphoneItem) {
                // Its flag position holds the polyphone kind.
                if (flag > 0) status = ReadPolyphoneBlock(flag);
            } else if (flag == 1) {
                status = ReadItem(item);
            }
            if (status != 0 && item == 11) {
                // Files without item 11 hold item 12's flag here: read that flag again.
                record_.TrieDictB.reset();
                stored::SeekTo(file_, flag_position);
                continue;
            }
            if (status != 0) return status;
            if (item == 9) {
                record_.HasMapPair = !record_.TabMapD.empty() && !record_.EnLexicon.empty();
            }
        }
        return 0;
    }

    int32_t ReadItem(int item) {
        LanguageRecord& r = record_;
        switch (item) {
            case 1:
                return ReadSixByteTable();
            case 2:
                return ReadBreakModel(r.NetBreakModels, file_, kProsodicBreakModel);
            case 3:
                return ReadStringList(r.PosTags, file_);
            case 4:
                return ReadEmbedding();
            case 5:
                return ReadKeyValueMap(r.Lexicon, file_);
            case 6:
                return ReadKeyValueMap(r.TabMapB, file_);
            case 7:
                return ReadKeyValueMap(r.ReplaceMap, file_, '|');
            case 8:
                return ReadKeyValueMap(r.TabMapD, file_);
            case 9:
                return ReadKeyValueMap(r.EnLexicon, file_);
            case 10:
                return ReadTrieStringTable(r.TrieDictA);
            case 11:
                return ReadTrieStringTable(r.TrieDictB);
            case 12:
                return ReadTnRules();
            case 13:
                return ReadTrie(r.CommaTrie);
            case 14:
                return ReadStringList(r.StringListA, file_);
            case 15:
                return ReadStringList(r.StringListB, file_);
            case 16:
                return ReadStringList(r.StringListC, file_);
            case 17:
                return ReadString(r.StringA);
            case 18:
                return ReadString(r.StringB);
            case 20:
                return ReadAuxNet();
            case 21:
                return ReadNumberText(r.FloatVectorA);
            case 22:
                return ReadStringList(r.StringListD, file_);
            case 23:
                return ReadKeyValueMap(r.TabMapF, file_);
            case 24:
                return ReadKeyValueMap(r.TabMapG, file_);
            case 25:
                return ReadNumberText(r.FloatVectorB);
        }
        return 0;
    }

    int32_t ReadSixByteTable() {
        int32_t count = 0;
        if (int32_t status = ReadInt32LE(file_, &count); status != 0) return status;
        if (!CountFits(file_, count, kSixByteEntryBytes)) return 16;
        auto table = std::make_unique<SixByteTable>();
        table->Entries.resize(count);
        if (ReadBytes(file_, table->Entries.data(), table->Entries.size() * 6) != 0) return 16;
        record_.SixByteTable = std::move(table);
        return 0;
    }

    int32_t ReadEmbedding() {
        const long start = std::ftell(file_);
        std::array<unsigned char, 16> head{};
        int32_t dimension = 0;
        // A float block may be shorter than the marker: a short read is simply no marker.
        if (std::fread(head.data(), 1, head.size(), file_) == head.size() &&
            head == kEmbeddingMarker) {
            int16_t code_width = 0;
            if (stored::ReadInt16(file_, &code_width) != 0) return 16;
            if (ReadInt32LE(file_, &dimension) != 0) return 16;
            if (code_width == 16) {
                record_.Embedding = std::make_unique<WordEmbeddingQuant<unsigned short>>(dimension);
            } else if (code_width == 8) {
                record_.Embedding = std::make_unique<WordEmbeddingQuant<unsigned char>>(dimension);
            } else {
                detail_ = "a code width of " + std::to_string(code_width) + ", not 8 or 16";
                return 2;
            }
        } else {
            stored::SeekTo(file_, start);
            if (ReadInt32LE(file_, &dimension) != 0) return 16;
            record_.Embedding = std::make_unique<WordEmbedding>(dimension);
        }
        int32_t status = 0;
        record_.Embedding->Load(file_, &status);
        return status;
    }

    int32_t ReadTrieStringTable(std::unique_ptr<TrieStringTable>& field) {
        field = std::make_unique<TrieStringTable>();
        const int32_t status = ReadStringListSection(*field, file_);
        if (status != 0) field.reset();
        return status;
    }

    int32_t ReadTnRules() {
        const long start = std::ftell(file_);
        auto rules = std::make_shared<TN>();
        // A block that did not load leaves the file somewhere inside it.
        // Selection compiles the rules it uses anew; here they are only checked.
        if (rules->LoadFromFile(file_, TN::Load::kSourcesOnly) != 0) {
            record_.TnRules = std::move(rules);  // what was read, released with the record
            return 16;
        }
        const std::string_view name = LanguageNameOfType(record_.TypeId);
        if (!name.empty()) rules->SetLanguageName(name);
        record_.TnRules = SharedTnSource(file_, start, name, std::move(rules));
        return 0;
    }

    int32_t ReadTrie(std::unique_ptr<CompactTrie>& field) {
        field = std::make_unique<CompactTrie>();
        int32_t status = 0;
        field->Read(file_, &status);
        return status;
    }

    int32_t ReadString(StoredText& field) {
        int32_t status = 0;
        field.reset(ReadVarString(file_, &status));
        return status;
    }

    int32_t ReadNet(std::unique_ptr<kavu::vyrLayerList>& field) {
        return LoadNetStreamStatus(file_, field);
    }

    int32_t ReadAuxNet() {
        if (int32_t status = ReadNet(record_.AuxNet); status != 0) return status;
        return ReadInt32LE(file_, &record_.AuxNetParam);
    }

    int32_t ReadNumberText(std::vector<float>& field) {
        std::string text;
        if (int32_t status = ReadStoredString(file_, text); status != 0) return status;
        ParseFloatVector(text, false, field);
        return 0;
    }

    int32_t ReadPolyphoneBlock(int32_t kind) {
        record_.PolyKind = kind;
        const int32_t status = ReadPolyphoneParts(kind);
        if (status != 0) record_.ReleasePolyphoneModel();
        return status;
    }

    int32_t ReadPolyphoneParts(int32_t kind) {
        if (kind > 4) {
            detail_ = "a polyphone kind of " + std::to_string(kind) + ", not 1 to 4";
            return 1;
        }
        record_.PolyphoneModel = std::make_unique<PolyphoneModel>();
        PolyphoneModel& model = *record_.PolyphoneModel;
        int32_t status = ReadInt32LE(file_, &model.CharCount);
        if (status != 0 || (status = ReadTrie(model.CharTrie)) != 0) return status;

        int32_t pron_count = 0;
        if ((status = ReadInt32LE(file_, &pron_count)) != 0) return status;
        if (!CountFits(file_, pron_count, kMinStringBytes)) return 16;
        if ((status = ReadStrings(file_, pron_count, model.Prons)) != 0) return status;
        if ((status = ReadTrie(model.PronTrie)) != 0) return status;

        if (kind == 2 || kind == 4) {
            if ((status = ReadStringList(record_.PolyClassCounts, file_)) != 0) return status;
            if (!CountFits(file_, model.CharCount, kMinNetBytes)) return 16;
            model.CharNets.resize(model.CharCount);
            for (auto& net : model.CharNets) {
                if ((status = ReadNet(net)) != 0) return status;
            }
        } else if ((status = ReadNet(record_.PolyNet)) != 0) {
            return status;
        }

        if ((status = ReadInt32LE(file_, &record_.PolyContext)) != 0) return status;
        if ((status = ReadInt32LE(file_, &record_.PolyFeatureDim)) != 0) return status;
        return record_.PolyContext < 1 || record_.PolyFeatureDim < 1 ? 16 : 0;
    }

    // Each expected section in turn: present when its header stands at the position, absent (and
    // nothing consumed) otherwise. A header out of order is left for the next record.
    int32_t ReadSections() {
        for (const auto& [section, expected] : kSections) {
            if (std::feof(file_)) return 0;
            const long start = std::ftell(file_);
            int32_t length = 0;
            // The file ends here: this section and all later ones are absent.
            if (ReadInt32LE(file_, &length) != 0) return 0;
            std::array<char, kMaxSectionNameLength> name{};
            if (length < 0 || length > kMaxSectionNameLength ||
                std::fread(name.data(), 1, length, file_) != static_cast<std::size_t>(length) ||
                std::string_view(name.data(), strnlen(name.data(), length)) != expected) {
                stored::SeekTo(file_, start);
                continue;
            }
            part_ = "section \"" + std::string(expected) + "\"";
            if (int32_t status = ReadSection(section); status != 0) return status;
        }
        return 0;
    }

    int32_t ReadSection(Section section) {
        LanguageRecord& r = record_;
        switch (section) {
            case Section::kPolyRules:
                return ReadRules(r.PolyRules);
            case Section::kBreakRules:
                return ReadRules(r.BreakRules);
            case Section::kToneRules:
                return ReadRules(r.ToneRules);
            case Section::kToneData:
                return ReadToneData();
            case Section::kErhuaRules:
                return ReadRules(r.ErhuaRules);
            case Section::kAddressBreakModel:
                return ReadBreakModel(r.NetBreakModels, file_, kAddressBreakModel);
            case Section::kBreakPostProcess:
                return ReadBreakPostProcess();
            case Section::kTransfBreakModels:
                r.HasTransfBreakModels = true;
                return LoadTransfBreakModel(r, file_);
            case Section::kPosTagger:
                return ReadPosTagger();
            case Section::kCharPhoneAlign:
                return ReadCharPhoneAlignData(r, file_);
        }
        return 0;
    }

    int32_t ReadRules(std::unique_ptr<RuleSet>& field) {
        field = std::make_unique<RuleSet>();
        return ReadRuleSet(field.get(), file_) ? 0 : 16;
    }

    int32_t ReadToneData() {
        if (int32_t status = ReadStringList(record_.ToneDataText, file_); status != 0) {
            return status;
        }
        record_.ToneData.clear();
        for (const std::string& text : record_.ToneDataText) {
            if (!text.empty()) record_.ToneData.push_back(ParseToneValue(text));
        }
        return 0;
    }

    int32_t ReadBreakPostProcess() {
        record_.BreakPostProcess = std::make_unique<BreakPostProcess>();
        BreakPostProcess& params = *record_.BreakPostProcess;
        int32_t min_words = 0, words_per_break = 0, min_gap = 0;
        float score_threshold = 0, stop_threshold = 0;
        if (ReadInt32LE(file_, &min_words) != 0 ||
            stored::ReadFloat32(file_, &score_threshold) != 0 ||
            ReadInt32LE(file_, &words_per_break) != 0 || ReadInt32LE(file_, &min_gap) != 0 ||
            stored::ReadFloat32(file_, &stop_threshold) != 0) {
            return 16;
        }
        // Only values above 0 are kept; any other value fails the load once all five are read.
        bool all_positive = true;
        auto keep = [&all_positive](auto value, auto& field) {
            if (value > 0) {
                field = value;
            } else {
                all_positive = false;
            }
        };
        keep(min_words, params.MinWords);
        keep(score_threshold, params.ScoreThreshold);
        keep(words_per_break, params.WordsPerBreak);
        keep(min_gap, params.MinGap);
        keep(stop_threshold, params.StopThreshold);
        return all_positive ? 0 : 16;
    }

    int32_t ReadPosTagger() {
        int32_t count = 0;
        if (int32_t status = ReadInt32LE(file_, &count); status != 0) return status;
        if (count > 0 && !CountFits(file_, count, kMinStringBytes)) return 16;
        std::vector<std::string> lines;
        if (int32_t status = ReadStrings(file_, count, lines); status != 0) return status;
        record_.PosTagger = std::make_unique<CRF_Model>();
        if (!record_.PosTagger->load_from_vector(std::move(lines))) {
            record_.PosTagger.reset();
            return 16;
        }
        return 0;
    }

    LanguageRecord& record_;
    std::FILE* file_;
    std::string part_;
    std::string detail_;
    bool typed_ = false;
};

// Whether the record is of a language type the engine has an analyser and a name for.
bool IsKnownLanguageRecord(const LanguageRecord& record) {
    return !LanguageNameOfType(record.TypeId).empty();
}

// Whether reading stopped because the bytes ran out.
bool AtEnd(std::FILE* file) { return std::feof(file) != 0 || StoredBytesLeft(file) == 0; }

int32_t ReadRecords(LanguageData& data, std::FILE* file, std::string* cause) {
    int32_t count = 0;
    if (int32_t status = ReadInt32LE(file, &count); status != 0) {
        *cause = "the file ends inside its record count";
        return status;
    }
    if (!CountFits(file, count, kMinRecordBytes)) {
        *cause = "its record count of " + std::to_string(count) +
                 (count < 0 ? std::string(" is below 0")
                            : " needs at least " + std::to_string(count * kMinRecordBytes) +
                                  " bytes after it, and " + std::to_string(StoredBytesLeft(file)) +
                                  " follow: the count is damaged or the file cut short");
        return 2;
    }
    data.Records = std::vector<LanguageRecord>(count);
    data.Count = count;
    for (std::size_t i = 0; i < data.Records.size(); ++i) {
        RecordReader reader(data.Records[i], file);
        const int32_t status = reader.Read();
        if (status == 0) continue;
        std::string where = "record " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (reader.typed()) {
            where += " (language type " + std::to_string(data.Records[i].TypeId) + ")";
        }
        where += ", " + reader.part();
        if (!reader.detail().empty()) {
            *cause = where + ", holds " + reader.detail();
        } else if (AtEnd(file)) {
            *cause = "the file ends inside " + where;
        } else if (status == 2) {
            *cause = where + ", needs more memory than the process can have";
        } else {
            // A reader that checks a count against the bytes left stops before the end of a file
            // cut short: that cannot be told from a count damaged.
            *cause = where +
                     ", does not read there: a count or length reaches past the file's end, or a "
                     "value is out of its range";
        }
        return status;
    }
    return 0;
}

}  // namespace

int32_t ReadKeyValueMap(std::map<std::string, std::string>& map, std::FILE* file, char separator) {
    if (file == nullptr) return 1;
    int32_t count = 0;
    if (int32_t status = ReadInt32LE(file, &count); status != 0) return status;
    if (count > 0 && !CountFits(file, count, kMinStringBytes)) return 16;
    std::string stored;
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t status = ReadStoredString(file, stored); status != 0) return status;
        std::string_view text(stored);
        const auto next_piece = [&text, separator]() {
            const std::size_t begin = std::min(text.find_first_not_of(separator), text.size());
            text.remove_prefix(begin);
            const std::string_view piece = text.substr(0, text.find(separator));
            text.remove_prefix(piece.size());
            return piece;
        };
        const std::string_view key = next_piece();
        const std::string_view value = next_piece();
        if (value.empty()) continue;
        // Files written from sorted sources insert at the end without a search.
        if (map.empty() || map.rbegin()->first < key) {
            map.emplace_hint(map.end(), key, value);
        } else {
            map.emplace(key, value);
        }
    }
    return 0;
}

int32_t ReadStringListSection(TrieStringTable& table, std::FILE* file) {
    if (file == nullptr) return 1;
    int32_t count = 0;
    if (int32_t status = ReadInt32LE(file, &count); status != 0) return status;
    if (!CountFits(file, count, kMinStringBytes)) return 16;
    if (int32_t status = ReadStrings(file, count, table.Items); status != 0) return status;
    table.Index = std::make_unique<CompactTrie>();
    int32_t status = 0;
    table.Index->Read(file, &status);
    return status;
}

namespace {

// What the builders write after the records: the mark, then the format of the file and the version
// of the language data, int32 each. A reader before the stamp reads the records and stops; a file
// written before it ends with its last record.
constexpr std::string_view kStampMark("KELPIE LANGDATA\0", 16);
constexpr int64_t kStampBytes = 24;

// Reads the stamp at the end of `file`, when it has one, into `data`, and comes back to where the
// file stands. 0, or 16 with why in `cause` for a format this reader cannot read.
int32_t ReadStamp(LanguageData& data, std::FILE* file, std::string* cause) {
    const long start = std::ftell(file);
    const int64_t left = StoredBytesLeft(file);
    if (start < 0 || left < kStampBytes) return 0;
    std::array<char, kStampBytes> stamp{};
    const bool read =
        std::fseek(file, static_cast<long>(start + left - kStampBytes), SEEK_SET) == 0 &&
        std::fread(stamp.data(), 1, stamp.size(), file) == stamp.size();
    stored::SeekTo(file, start);
    if (!read || std::string_view(stamp.data(), kStampMark.size()) != kStampMark) return 0;
    const auto int32_at = [&stamp](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= uint32_t{static_cast<unsigned char>(stamp[at + i])} << (8 * i);
        }
        return static_cast<int32_t>(value);
    };
    data.Stamp = LanguageDataStamp{int32_at(16), int32_at(20)};
    if (data.Stamp->Format < 1 || data.Stamp->Format > kLanguageDataFormat) {
        *cause = "is stamped as written in format " + std::to_string(data.Stamp->Format) +
                 ", and kelpie " + kKelpieVersion + " reads format " +
                 std::to_string(kLanguageDataFormat) +
                 ": write it again with this module's builders, or read it with the module of "
                 "the builders that wrote it";
        return 16;
    }
    return 0;
}

}  // namespace

int32_t ReadLanguageData(LanguageData& data, std::FILE* file, std::string* cause) {
    std::string ignored;
    if (cause == nullptr) cause = &ignored;
    if (file == nullptr) return 1;
    // A file of a format the reader does not know is refused before its records are read.
    if (const int32_t status = ReadStamp(data, file, cause); status != 0) return status;
    // The readers of other subsystems may throw; nothing leaves the load but a status.
    try {
        return ReadRecords(data, file, cause);
    } catch (const std::bad_alloc&) {
        *cause = "reading it needs more memory than the process can have";
        return 2;
    } catch (const std::exception& error) {
        *cause = std::string("its reader stops there: ") + error.what();
        return 16;
    }
}

std::optional<std::string> StampNote(const std::optional<LanguageDataStamp>& stamp) {
    const std::string module = std::string("kelpie ") + kKelpieVersion;
    const std::string ours = std::to_string(kLanguageDataVersion);
    if (!stamp) {
        return "carries no stamp of its builders: it was written before they stamped the version "
               "of the language data, and may lack what " +
               module + " (language data version " + ours +
               ") reads in its records, reading some texts otherwise; write it again with "
               "this module's builders";
    }
    if (stamp->Version == kLanguageDataVersion) return std::nullopt;
    const std::string theirs = std::to_string(stamp->Version);
    if (stamp->Version < kLanguageDataVersion) {
        return "was written from version " + theirs + " of the language data, older than the " +
               ours + " of " + module +
               ": it may lack what this module reads in its records, reading some texts "
               "otherwise; write it again with this module's builders";
    }
    return "was written from version " + theirs + " of the language data, newer than the " + ours +
           " of " + module +
           ": this module reads what it knows of its records and may read some texts otherwise "
           "than a module of that version";
}

namespace {

// Opens the file at `path` and reads its records into `data`, printing why it cannot be used.
int32_t ReadLanguageDataFile(LanguageData& data, const std::string& path) {
    // Without the file the engine cannot start: every failure says which file and why.
    std::string refusal;
    FilePtr file = OpenResourceFile(path, kMaxLanguageDataBytes, &refusal);
    if (file == nullptr) {
        const int error = errno;
        PrintErrLine(!refusal.empty() ? refusal
                                      : ResourceRefusal(path, OpenFailureReason(path, error)));
        return 1;
    }
    // As every other file that is read for its content: a file cut to nothing is not a file
    // whose first count is damaged.
    if (StoredBytesLeft(file.get()) == 0) {
        PrintErrLine(ResourceRefusal(path, "is empty"));
        return 16;
    }
    std::string cause;
    if (const int32_t status = ReadLanguageData(data, file.get(), &cause); status != 0) {
        // A format it cannot read is no damage.
        if (data.Stamp && data.Stamp->Format != kLanguageDataFormat) {
            PrintErrLine(ResourceRefusal(path, cause));
            return status;
        }
        PrintErrLine(ResourceRefusal(
            path,
            "has bad content at byte " + std::to_string(std::ftell(file.get())) + ": " + cause));
        return status;
    }
    return 0;
}

}  // namespace

int32_t LoadLanguageData(LanguageData& data, const char* directory, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (directory == nullptr) return *status = 1;
    const std::unique_ptr<ResourceDirectory> held = ResourceDirectory::Open(directory);
    if (held == nullptr) {
        // The file's own open says why, as when the directory is there without it.
        *status = ReadLanguageDataFile(data, std::string(directory) + "/" + kLanguageDataFileName);
        return *status != 0 ? *status : (*status = 1);
    }
    return LoadLanguageData(data, *held, status);
}

int32_t LoadLanguageData(LanguageData& data, const ResourceDirectory& directory, int32_t* status,
                         const std::function<int32_t()>& before_festival) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    const std::string path = directory.Path(kLanguageDataFileName);
    if ((*status = ReadLanguageDataFile(data, path)) != 0) return *status;
    // A file of zeros reads as no records at all; an engine without a language would start and
    // then refuse every language without a word.
    if (std::none_of(data.Records.begin(), data.Records.end(), IsKnownLanguageRecord)) {
        PrintErrLine(ResourceRefusal(path, "has no record of a known language type (0 to 31)"));
        return *status = 16;
    }
    // A file that is read, from builders other than this module's: one line, and the start goes on.
    if (const std::optional<std::string> note = StampNote(data.Stamp)) {
        PrintErrLine(ResourceRefusal(path, *note));
    }
    if (Interrupted()) return *status = kLoadInterrupted;
    if ((*status = StartRecordResources(data, directory)) != 0) return *status;
    if (before_festival && (*status = before_festival()) != 0) return *status;
    return *status = StartFestival(directory);
}
