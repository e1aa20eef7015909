/*
 * Turns loaded language data into plain text that tests can search or compare. DumpLanguageData
 * writes the count and the optional stamp, then hands one stream to a Dumper for each record.
 * Record visits the fields in a fixed order and sends each to a helper that picks a layout by the
 * field's shape and drops null pointers and empty containers. String values go through Quote and
 * floats through Number, so neither control bytes nor rounding can blur a difference. Heavy
 * objects such as dictionaries and networks are reduced to a presence mark, a kind or a few
 * counts.
 */
#include "record_dump.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

// Escapes keep a value on one line with clear ends: the bytes a, quote, tab come out as "a\"\x09".
// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable. The loop variable must
// be unsigned, since a negative char would pass the test for being below 0x20.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Without a format or precision, to_chars gives the shortest text that reads back as the same
// float, whatever the locale: 0.1f becomes 0.1. It writes no terminator, so the string is built
// from the returned end pointer.
std::string Number(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// "F features, G groups:" and the group keys in stored order, with each group's rule count.
std::string RuleSetSummary(const RuleSet& set) {
    std::string out = std::to_string(set.FeatureCount()) + " features, " +
                      std::to_string(set.GroupCount()) + " groups:";
    for (const RuleGroup& group : set.groups) {
        out += " ";
        // Text keys are quoted, so integer 3 and text "3" stay distinct. An integer key 3 with two
        // rules followed by a text key ab with one gives: 3/2 "ab"/1.
        out += group.key.kind == RuleValueKind::kInteger ? std::to_string(group.key.integer)
                                                         : Quote(group.key.text);
        out += "/" + std::to_string(group.rules.size());
    }
    return out;
}

// The interface pointer is tested against each concrete type in turn, as dynamic_cast gives null
// on a mismatch. The two quantised forms are unrelated template instances, so each needs its own
// cast. A new implementation shows as "unknown" until it gets a branch here.
std::string EmbeddingKind(const WordEmbeddingItf* embedding) {
    if (embedding == nullptr) return "none";
    if (auto* table = dynamic_cast<const WordEmbedding*>(embedding)) {
        return "float:" + std::to_string(table->dimension());
    }
    if (auto* table = dynamic_cast<const WordEmbeddingQuant<unsigned char>*>(embedding)) {
        return "quant8:" + std::to_string(table->dimension());
    }
    if (auto* table = dynamic_cast<const WordEmbeddingQuant<unsigned short>*>(embedding)) {
        return "quant16:" + std::to_string(table->dimension());
    }
    return "unknown";
}

class Dumper {
  public:
    explicit Dumper(std::ostringstream& out) : out_(out) {}

    // TypeId is written unconditionally; the other fields leave no line when null, empty, zero or
    // false. The order of the calls is the order of the output, so moving one changes the text.
    void Record(const LanguageRecord& r) {
        Line("TypeId", std::to_string(r.TypeId));
        if (r.PhoneSet) {
            std::string phones;
            for (int32_t i = 0; i < r.PhoneSet->Count; ++i) {
                const SyllableItem& p = r.PhoneSet->Phones[i];
                // A null Name is swapped for "" because a string_view cannot be built from a null
                // pointer. Null and empty names therefore look the same here.
                phones += " [" + std::to_string(p.PhoneId) + " " + Quote(p.Name ? p.Name : "") +
                          " " + std::to_string(p.CarriesTone) + " " + std::to_string(p.PhoneAttr1) +
                          " " + std::to_string(p.PhoneAttr2) + " " + std::to_string(p.PhoneAttr3) +
                          " " + std::to_string(p.PhoneAttr4) + "]";
            }
            out_ << "PhoneSet:" << phones << "\n";
        }
        if (r.TnRules) Line("TnRules", Quote(r.TnRules->LanguageName()));
        // Only presence is recorded, so two records with different dictionaries here give the same
        // line.
        Present("SegDict", r.SegDict != nullptr);
        Present("SegFactory", r.SegFactory != nullptr);
        Present("Segmenter", r.Segmenter != nullptr);
        Present("ExtraDict", r.ExtraDict != nullptr);
        Map("Lexicon", r.Lexicon);
        Map("TabMapB", r.TabMapB);
        Map("ReplaceMap", r.ReplaceMap);
        if (r.HasMapPair != 0) Line("HasMapPair", std::to_string(r.HasMapPair));
        Map("TabMapD", r.TabMapD);
        Map("EnLexicon", r.EnLexicon);
        List("PosTags", r.PosTags);
        if (r.Embedding) Line("Embedding", EmbeddingKind(r.Embedding.get()));
        for (const TransfBreakModel& m : r.TransfBreakModels) {
            // The break-model tests search for this exact wording, such as "module=none", so a
            // change of spelling or spacing must be made there too.
            Line("TransfBreakModel", std::to_string(m.Id) + " " + Quote(m.Name) +
                                         " char=" + EmbeddingKind(m.CharEmbedding.get()) +
                                         " tag=" + EmbeddingKind(m.TagEmbedding.get()) +
                                         " pos=" + EmbeddingKind(m.PosEmbedding.get()) +
                                         " module=" + (m.Module ? "loaded" : "none"));
        }
        // Written apart from the model list, so a set flag with no models still shows.
        if (r.HasTransfBreakModels) Line("HasTransfBreakModels", "true");
        if (r.AuxNetParam != 0) Line("AuxNetParam", std::to_string(r.AuxNetParam));
        List("StringListD", r.StringListD);
        Map("TabMapF", r.TabMapF);
        Map("TabMapG", r.TabMapG);
        Floats("FloatVectorB", r.FloatVectorB);
        Floats("FloatVectorA", r.FloatVectorA);
        Present("CommaTrie", r.CommaTrie != nullptr);
        List("StringListA", r.StringListA);
        List("StringListB", r.StringListB);
        List("StringListC", r.StringListC);
        // The pointer is read up to its terminating zero. A non-null empty string still gets a
        // line, with "" as its value.
        if (r.StringA) Line("StringA", Quote(r.StringA.get()));
        if (r.StringB) Line("StringB", Quote(r.StringB.get()));
        if (r.SixByteTable) {
            std::string entries;
            for (const auto& entry : r.SixByteTable->Entries) {
                entries += ' ';
                for (uint8_t b : entry) {
                    // Two hex digits and the terminator fill the three bytes exactly. Bytes of one
                    // entry run together and a space precedes each entry.
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", b);
                    entries += hex;
                }
            }
            out_ << "SixByteTable:" << entries << "\n";
        }
        if (r.PolyFeatureDim != 0) Line("PolyFeatureDim", std::to_string(r.PolyFeatureDim));
        if (r.PolyContext != 0) Line("PolyContext", std::to_string(r.PolyContext));
        List("PolyClassCounts", r.PolyClassCounts);
        List("ToneDataText", r.ToneDataText);
        if (!r.ToneData.empty()) {
            std::string values;
            for (int32_t v : r.ToneData) values += " " + std::to_string(v);
            // Each value brings its own leading space, so Line, which adds one after the colon,
            // would double it.
            out_ << "ToneData:" << values << "\n";
        }
        if (r.PolyphoneModel) {
            const PolyphoneModel& m = *r.PolyphoneModel;
            std::string prons;
            for (const std::string& p : m.Prons) prons += " " + Quote(p);
            // Each pron carries a leading space, so the list reads [ "a" "b" ], or [ ] when empty.
            Line("PolyphoneModel", "chars=" + std::to_string(m.CharCount) +
                                       " chartrie=" + (m.CharTrie ? "yes" : "no") + " prons=[" +
                                       prons + " ] prontrie=" + (m.PronTrie ? "yes" : "no") +
                                       " nets=" + std::to_string(m.CharNets.size()));
        }
        Present("PolyNet", r.PolyNet != nullptr);
        if (r.PolyKind != 0) Line("PolyKind", std::to_string(r.PolyKind));
        for (const NetBreakModel& m : r.NetBreakModels) {
            Line("NetBreakModel", "kind=" + std::to_string(m.kind) +
                                      " feature_dim=" + std::to_string(m.feature_dim) +
                                      " flag_feature=" + std::to_string(m.flag_feature));
        }
        Present("AuxNet", r.AuxNet != nullptr);
        Table("TrieDictA", r.TrieDictA.get());
        Table("TrieDictB", r.TrieDictB.get());
        Rules("PolyRules", r.PolyRules.get());
        Rules("BreakRules", r.BreakRules.get());
        Rules("ToneRules", r.ToneRules.get());
        Rules("ErhuaRules", r.ErhuaRules.get());
        if (r.BreakPostProcess) {
            const BreakPostProcess& b = *r.BreakPostProcess;
            // The five values have no labels and are told apart by position alone.
            Line("BreakPostProcess", std::to_string(b.MinWords) + " " + Number(b.ScoreThreshold) +
                                         " " + std::to_string(b.WordsPerBreak) + " " +
                                         std::to_string(b.MinGap) + " " + Number(b.StopThreshold));
        }
        Present("MecabModel", r.MecabModel != nullptr);
        for (const auto& [key, weights] : r.CharPhoneAlign) {
            std::string pairs;
            for (const auto& [phone, weight] : weights) {
                pairs += " " + Quote(phone) + "=" + Number(weight);
            }
            out_ << "CharPhoneAlign " << Quote(key) << ":" << pairs << "\n";
        }
        Present("PosTagger", r.PosTagger != nullptr);
    }

  private:
    void Line(const char* name, const std::string& value) { out_ << name << ": " << value << "\n"; }
    void Present(const char* name, bool present) {
        if (present) out_ << name << ": present\n";
    }
    // A set that exists but has no groups still gets a line, unlike an empty map or list.
    void Rules(const char* name, const RuleSet* set) {
        if (set != nullptr) out_ << name << ": " << RuleSetSummary(*set) << "\n";
    }
    // std::map iterates in key order, so insertion order never affects the line.
    void Map(const char* name, const std::map<std::string, std::string>& map) {
        if (map.empty()) return;
        out_ << name << ":";
        for (const auto& [key, value] : map) out_ << " " << Quote(key) << "=" << Quote(value);
        out_ << "\n";
    }
    void List(const char* name, const std::vector<std::string>& list) {
        if (list.empty()) return;
        out_ << name << ":";
        for (const std::string& text : list) out_ << " " << Quote(text);
        out_ << "\n";
    }
    void Floats(const char* name, const std::vector<float>& values) {
        if (values.empty()) return;
        out_ << name << ":";
        for (float v : values) out_ << " " << Number(v);
        out_ << "\n";
    }
    void Table(const char* name, const TrieStringTable* table) {
        if (table == nullptr) return;
        out_ << name << ":";
        for (const std::string& text : table->Items) out_ << " " << Quote(text);
        // The trie mark is unquoted, so it cannot be mistaken for an item whose text is trie.
        out_ << (table->Index ? " trie" : "") << "\n";
    }

    std::ostringstream& out_;
};

}  // namespace

std::string DumpLanguageData(const LanguageData& data) {
    std::ostringstream out;
    // Count is the stored number, while the loop below follows the actual Records, so a
    // disagreement between them is visible.
    out << "Count: " << data.Count << "\n";
    if (data.Stamp) {
        out << "Stamp: format " << data.Stamp->Format << ", version " << data.Stamp->Version
            << "\n";
    }
    for (std::size_t i = 0; i < data.Records.size(); ++i) {
        out << "record " << i << "\n";
        Dumper(out).Record(data.Records[i]);
    }
    return out.str();
}
