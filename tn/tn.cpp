/*
 * Builds the rule sections of a text normaliser, either from a stored block or from another TN.
 * Loading has a fixed order: the ini part gives the dictionary, its map and set keys tell how many
 * string lists follow in the file, and the rules come last because their "&&" references are
 * replaced by the alternations of those maps and sets. Building from another TN skips the
 * expansion and compiles the expanded patterns that the source kept. Both paths end by indexing
 * the sections, since an index is tied to the rule list it was made from.
 */
#include "tn/tn.h"

#include <string>

#include "common/messages.h"
#include "common/stored_read.h"

namespace {

// Indexed by the value of a TnSection, so the order must be that of the enumeration. CompileRules
// also uses these names to find the ini sections, hence the lower case.
constexpr std::array<std::string_view, kTnSectionCount> kSectionNames = {
    "general", "address", "cardinal", "digits",  "telephone", "nick",    "chartable",
    "date",    "time",    "currency", "measure", "remove",    "extract",
};

// Bounds on "&&" expansion: a map whose keys refer to maps could otherwise expand forever.
constexpr int kMaxExpansions = 1000;
// 16777216 bytes. The count alone would not hold the size down, because a single expansion can
// insert a very long alternation.
constexpr std::size_t kMaxPatternBytes = std::size_t{1} << 24;

// A rule key whose part after the ":" names "general" also belongs to the general section.
bool IsGeneralKey(std::string_view dictionary_key) {
    // The section's name before the colon does not count: "date:general7" is a general key,
    // "general:7" is not.
    const std::size_t colon = dictionary_key.find(':');
    return colon != std::string_view::npos &&
           dictionary_key.find("general", colon + 1) != std::string_view::npos;
}

// Pieces before every "|", empty ones included, and the piece after the last "|" when not empty.
void AppendPieces(std::string_view text, std::vector<std::string>& out) {
    for (;;) {
        // "a||b|" gives "a", "" and "b": the empty piece in the middle holds its position, the one
        // at the end is dropped.
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) {
            if (!text.empty()) out.emplace_back(text);
            return;
        }
        out.emplace_back(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
}

}  // namespace

std::string_view TnSectionName(TnSection section) {
    return kSectionNames[static_cast<int>(section)];
}

TN::TN() = default;
TN::~TN() = default;

void TN::Clear() {
    language_name_.clear();
    debug_level_ = 0;
    sign_words_apart_ = false;
    capital_at_sentence_start_ = false;
    for (auto& section : sections_) section.clear();
    // clear() keeps a vector's storage, so a section refilled to its former size could have the
    // same address and count as before. Serves would then accept an index made from the old rules,
    // which is why the indexes are renewed at once.
    IndexSections();
    maps_.clear();
    sets_.clear();
    number_words_ = TnNumberWords();
    rule_dictionary_.reset();
}

int32_t TN::LoadFromFile(std::FILE* file, Load load) {
    Clear();
    int32_t status = 0;
    rule_dictionary_ = LoadTnRuleFile(file, &status);
    const dictionary* d = rule_dictionary_.get();
    if (status == 0) {
        ReadSettings(d);
        status = ReadMapsAndSets(file, d);
        // Rules need complete alternations, so none are compiled after a failed read and the
        // sections stay empty.
        if (status == 0) CompileRules(d, load);
        IndexSections();
        // Without its ini part nobody knows how many maps and sets the block holds.
        if (d == nullptr) status = 16;
    }
    // Runs after a failure too, so that the unit and punctuation lists have at least their empty
    // first item.
    BuildNumberWordLists(number_words_.digit_text, number_words_.small_unit_text,
                         number_words_.large_unit_text, number_words_.punctuation_text);
    return status;
}

void TN::ReadSettings(const dictionary* d) {
    const char* debug_level = LookupLowered(d, "Tn:DebugLevel", nullptr);
    debug_level_ = debug_level != nullptr ? ParseCInteger(debug_level) : 0;
    const char* words_apart = LookupLowered(d, "Tn:SignWordsApart", nullptr);
    sign_words_apart_ = words_apart != nullptr && ParseCInteger(words_apart) != 0;
    const char* capital = LookupLowered(d, "Tn:CapitalAtSentenceStart", nullptr);
    capital_at_sentence_start_ = capital != nullptr && ParseCInteger(capital) != 0;
    auto text = [d](std::string_view key) {
        const char* value = LookupLowered(d, key, nullptr);
        // A missing key and a key without value both come back as null, from which no std::string
        // may be made.
        return std::string(value != nullptr ? value : "");
    };
    number_words_.digit_text = text("zhnum:digital");
    number_words_.small_unit_text = text("zhnum:blowK");
    number_words_.large_unit_text = text("zhnum:overK");
    number_words_.punctuation_text = text("zhnum:punc");
}

// The entries of every map, then the items of every set, in the order of their keys. The block
// has no lengths to resynchronise on, so the first failed read ends the block.
int32_t TN::ReadMapsAndSets(std::FILE* file, const dictionary* d) {
    int32_t status = 0;
    // Reads one count and that many strings, handing each to `take`.
    auto read_strings = [&](auto take) {
        int32_t count = 0;
        status = ReadInt32LE(file, &count);
        for (int32_t i = 0; status == 0 && i < count; ++i) {
            StoredText stored(ReadVarString(file, &status));
            if (stored != nullptr) take(std::string_view(stored.get()));
        }
    };

    for (const DictionaryEntry& entry : SectionEntries(d, "map")) {
        TnMap& map = maps_.emplace_back();
        // The name is the whole dictionary key, prefix included, so a rule refers to a map as
        // "&&map:name&&", in the lower case in which keys are stored.
        map.name = entry.first;
        // After a failure the remaining maps and sets are still created with their names, but
        // nothing more is read, as the file no longer stands at a known place.
        if (status == 0) read_strings([&map](std::string_view s) { map.AddEntry(s); });
        map.BuildAlternation();
    }
    for (const DictionaryEntry& entry : SectionEntries(d, "set")) {
        TnSet& set = sets_.emplace_back();
        set.name = entry.first;
        std::vector<std::string> items;
        if (status == 0) read_strings([&items](std::string_view s) { items.emplace_back(s); });
        set.AssignItems(std::move(items));
    }
    return status;
}

void TN::CompileRules(const dictionary* d, Load load) {
    auto compile = [this, load](const DictionaryEntry& entry, TnRule& rule) {
        CompileRule(entry.second != nullptr ? entry.second : "", RuleNumberOfKey(entry.first), rule,
                    load);
    };

    std::vector<DictionaryEntry> general;
    for (TnSection section : kTnCompileOrder) {
        for (const DictionaryEntry& entry : SectionEntries(d, TnSectionName(section))) {
            // Such a rule is compiled twice when it comes from another section: here for the
            // general list and below for the section it is written in.
            if (IsGeneralKey(entry.first)) general.push_back(entry);
        }
    }
    std::vector<TnRule>& general_rules = sections_[Index(TnSection::kGeneral)];
    // Sized before compiling, so a rejected rule keeps its place in the list as an element without
    // terms.
    general_rules.resize(general.size());
    for (std::size_t i = 0; i < general.size(); ++i) compile(general[i], general_rules[i]);

    for (TnSection section : kTnCompileOrder) {
        if (section == TnSection::kGeneral) continue;
        const std::vector<DictionaryEntry> entries = SectionEntries(d, TnSectionName(section));
        std::vector<TnRule>& rules = sections_[Index(section)];
        rules.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) compile(entries[i], rules[i]);
    }
}

int TN::CompileRule(std::string_view rule_text, int32_t rule_number, TnRule& rule,
                    Load load) const {
    rule = TnRule();
    // Searched in the raw text, before references are expanded, so bars brought in by an
    // alternation cannot be taken for the separator. The first "|||" counts.
    const std::size_t separator = rule_text.find("|||");
    if (separator == std::string_view::npos) {
        PrintOut("not find ||| in " + std::string(rule_text) + "\n");
        return -1;
    }
    if (rule_number < 0) {
        PrintOut("rule format error " + std::string(rule_text) + "\n");
        return -1;
    }
    rule.number = rule_number;

    std::string pattern(rule_text.substr(0, separator));
    if (!ExpandReferences(pattern, rule_text)) return -1;
    // Keeps the pattern with its references already replaced; BuildFromRules compiles this text
    // without looking at maps or sets.
    rule.source = pattern;
    // With another load value the pattern goes to CheckPattern instead. BuildFromRules works from
    // the source text, whichever way the rule was loaded.
    if (!(load == Load::kCompiled ? CompilePattern(pattern, rule, SearchPrep::kOnFirstSearch)
                                  : CheckPattern(pattern, rule))) {
        return -1;
    }
    rule.SetTerms(ParseRuleTerms(rule_text.substr(separator + 3)));
    return 0;
}

bool TN::ExpandReferences(std::string& pattern, std::string_view rule_text) const {
    for (int expansions = 0;; ++expansions) {
        const std::size_t open = pattern.find("&&");
        if (open == std::string::npos) return true;
        const std::size_t close = pattern.find("&&", open + 2);
        if (close == std::string::npos) {
            PrintOut("not find closing && in " + std::string(rule_text) + "\n");
            return false;
        }
        // Tested before a replacement, so a thousand are made and the next is refused. A pattern
        // without further references has already returned above, whatever its size.
        if (expansions == kMaxExpansions || pattern.size() > kMaxPatternBytes) {
            PrintOut("&& references do not come to an end in " + std::string(rule_text) + "\n");
            return false;
        }
        // In "a&&set:u&&b" the marks stand at 1 and 8: the name is the 5 bytes from 3, "set:u",
        // and the 9 bytes from 1 are replaced. The next round searches from the beginning again,
        // so references inside the inserted text are expanded as well.
        const std::string name = pattern.substr(open + 2, close - open - 2);
        std::string_view alternation;
        if (const TnMap* map = FindMap(name)) {
            alternation = map->alternation;
        } else if (const TnSet* set = FindSet(name)) {
            alternation = set->alternation;
        } else {
            // An unknown name does not reject the rule: the reference is replaced by nothing and
            // the expansion goes on.
            PrintOut("not find " + name + "\n");
        }
        pattern.replace(open, close + 2 - open, alternation);
    }
}

void TN::BuildFromRules(const TN* source, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (source == nullptr) {
        *status = 1;
        return;
    }
    // Empties this object before anything is read from `source`, so the two must be different
    // objects.
    Clear();
    rule_dictionary_ = dictionary_deep_copy(source->rule_dictionary_.get());
    debug_level_ = source->debug_level_;
    sign_words_apart_ = source->sign_words_apart_;
    capital_at_sentence_start_ = source->capital_at_sentence_start_;
    language_name_ = source->language_name_;
    const TnNumberWords& words = source->number_words_;
    number_words_.digit_text = words.digit_text;
    number_words_.small_unit_text = words.small_unit_text;
    number_words_.large_unit_text = words.large_unit_text;
    number_words_.punctuation_text = words.punctuation_text;
    BuildNumberWordLists(words.digit_text, words.small_unit_text, words.large_unit_text,
                         words.punctuation_text);
    maps_ = source->maps_;
    sets_ = source->sets_;

    for (TnSection section : kTnCompileOrder) {
        const std::vector<TnRule>& from = source->Rules(section);
        std::vector<TnRule>& to = sections_[Index(section)];
        to.resize(from.size());
        for (std::size_t k = 0; k < from.size(); ++k) {
            to[k].number = from[k].number;
            to[k].source = from[k].source;
            // Each element compiles its own text: a rule rejected before compiling stays empty.
            if (from[k].source &&
                !CompilePattern(*from[k].source, to[k], SearchPrep::kOnFirstSearch)) {
                // The sections filled so far stay in place, so they are indexed before leaving;
                // sections later in the order remain empty.
                IndexSections();
                *status = 16;
                return;
            }
            // The terms are taken over as parsed, since the source text holds only the pattern.
            to[k].SetTerms(from[k].terms);
        }
    }
    IndexSections();
    *status = 0;
}

void TN::BuildNumberWordLists(std::string_view digits, std::string_view small_units,
                              std::string_view large_units, std::string_view punctuation) {
    TnNumberWords& w = number_words_;
    w.digits.clear();
    AppendPieces(digits, w.digits);
    // The empty first item shifts the pieces by one, so "a|b" gives "", "a", "b" and position 0
    // means no unit. The digits above have no such item: their first piece is at 0.
    w.small_units.assign(1, std::string());
    AppendPieces(small_units, w.small_units);
    w.large_units.assign(1, std::string());
    AppendPieces(large_units, w.large_units);
    w.punctuation.assign(1, std::string());
    AppendPieces(punctuation, w.punctuation);
}

void TN::IndexSections() {
    for (int k = 0; k < kTnSectionCount; ++k) {
        // The index remembers the address and length of the list, so this must follow the last
        // change to a section's rules.
        indexes_[k] = TnRuleIndex(sections_[k]);
        indexed_[k] = true;
    }
}

const TnRuleIndex* TN::IndexOf(const std::vector<TnRule>& rules) const {
    for (int k = 0; k < kTnSectionCount; ++k) {
        // Compares addresses, not contents: a copy of a section's list has no index here. Serves
        // notices a list that was moved or resized, but not a rule changed in place, so such a
        // change needs IndexSections again.
        if (&rules == &sections_[k]) {
            return indexed_[k] && indexes_[k].Serves(rules) ? &indexes_[k] : nullptr;
        }
    }
    return nullptr;
}

const TnMap* TN::FindMap(std::string_view name) const {
    for (const TnMap& map : maps_) {
        // The match is exact, letter case included. The pointer returned holds only until maps_
        // next changes.
        if (map.name == name) return &map;
    }
    return nullptr;
}

const TnSet* TN::FindSet(std::string_view name) const {
    for (const TnSet& set : sets_) {
        if (set.name == name) return &set;
    }
    return nullptr;
}
