// Loading and saving the model as text lines: label TAB feature TAB weight.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/file_ptr.h"
#include "common/messages.h"
#include "postagger/crf_model.h"
#include "postagger/shared_helpers.h"

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads a decimal (or hexadecimal) number at the start of `text` as the C library's "%f" does,
// but without the locale: leading white space skipped, trailing bytes ignored, the value rounded
// once to single precision. False when `text` does not start with a number.
bool ParseWeight(std::string_view text, float* value) {
    size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    std::chars_format format = std::chars_format::general;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
        (IsHexDigit(first[2]) || first[2] == '.')) {
        format = std::chars_format::hex;
        first += 2;
    }
    float parsed = 0;
    const auto result = std::from_chars(first, last, parsed, format);
    if (result.ec == std::errc::invalid_argument) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond float: infinity above, zero (or a subnormal) below, as the C library gives.
        double wide = 0;
        const auto again = std::from_chars(first, last, wide, format);
        if (again.ec == std::errc()) {
            parsed = std::fabs(wide) > 1 ? std::numeric_limits<float>::infinity()
                                         : static_cast<float>(wide);
        } else {
            const std::string_view digits(first, static_cast<size_t>(result.ptr - first));
            const size_t e = digits.find_last_of(format == std::chars_format::hex ? "pP" : "eE");
            const bool tiny =
                e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            parsed = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        }
    }
    *value = negative ? -parsed : parsed;
    return true;
}

// "%f": fixed notation with six decimals, independent of the locale.
void AppendWeight(std::string& out, double w) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, w, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

// Label names (a few dozen) to numbers, for the loader's look-up on every line; the names are
// views of the lines.
class LabelTable {
  public:
    // The number of `label`, -1 for a new one (to be set through the reference).
    int32_t& At(std::string_view label) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(label) & mask;
        while (slots_[i].number != kFree && slots_[i].name != label) i = (i + 1) & mask;
        if (slots_[i].number == kFree) {
            slots_[i] = Slot{label, -1};
            ++count_;
        }
        return slots_[i].number;
    }

  private:
    static constexpr int32_t kFree = -2;
    struct Slot {
        std::string_view name;
        int32_t number = kFree;
    };
    static size_t Hash(std::string_view s) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void Grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.number != kFree) At(slot.name) = slot.number;
        }
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace

bool CRF_Model::load_from_vector(std::vector<std::string> lines) {
    if (lines.empty()) return false;
    return build_from_lines(lines);
}

bool CRF_Model::load_from_file(const std::string& filename, bool verbose) {
    FilePtr file(std::fopen(filename.c_str(), "r"));
    if (file == nullptr) {
        PrintErr("error: cannot open " + filename + "!\n");
        return false;
    }
    if (verbose) PrintErr("loading " + filename + "\n");
    // A line longer than the reading buffer arrives in pieces, each taken as a line.
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        lines.emplace_back(buffer, std::strlen(buffer));
    }
    file.reset();
    const bool loaded = build_from_lines(lines);
    if (verbose) PrintErr("...done\n");
    return loaded;
}

bool CRF_Model::build_from_lines(const std::vector<std::string>& lines) {
    try {
        // One pass over the lines numbers labels and features; the numberings are built aside
        // and replace the model's only when whole. Pairs are put after the pass, when the
        // numbers of the boundary labels are known.
        StringBag names;
        LabelTable label_numbers;
        StrDic dic;
        std::vector<uint32_t> codes;
        std::vector<double> line_weights;
        codes.reserve(lines.size());
        line_weights.reserve(lines.size());
        std::vector<std::pair<size_t, std::string_view>> boundary_lines;
        std::string_view previous_label;
        int32_t previous_number = -1;
        std::string_view previous_feature;
        int32_t previous_feature_number = -1;
        float weight = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            const size_t first = line.find('\t');
            const size_t last = line.rfind('\t');
            std::string_view label = line;
            std::string_view feature = line;
            std::string_view weight_text = line;
            if (first != std::string_view::npos) {
                label = line.substr(0, first);
                feature = first == last ? line.substr(first + 1)
                                        : line.substr(first + 1, last - first - 1);
                weight_text = line.substr(last + 1);
            }
            if (feature.empty() || feature.size() > StrDic::kMaxKeyLength) {
                PrintErr("error: line " + std::to_string(i + 1) +
                         " of the tagger model: a feature must have 1 to 255 bytes; the line is "
                         "skipped.\n");
                continue;
            }
            // A weight that is not a number keeps the one before it (0 on the first line).
            ParseWeight(weight_text, &weight);

            // Ordinary labels first, in order of first sight, then the boundaries, whatever
            // order the lines give: decoding takes "!BOS!" and "!EOS!" to follow the ordinary
            // labels.
            int32_t label_number = 0;
            if (label == kBos || label == kEos) {
                boundary_lines.emplace_back(codes.size(), label);
            } else {
                if (previous_number < 0 || label != previous_label) {
                    int32_t& number = label_numbers.At(label);
                    if (number < 0) number = names.Put(std::string(label));
                    previous_number = number;
                    previous_label = label;
                }
                label_number = previous_number;
            }
            // A saved model lists the labels of one feature on adjacent lines.
            if (previous_feature_number < 0 || feature != previous_feature) {
                previous_feature_number =
                    dic.Insert(feature, static_cast<int32_t>(dic.entry_count));
                if (previous_feature_number >= kMaxFeatures) {
                    throw std::length_error("too many features");
                }
                previous_feature = feature;
            }
            codes.push_back(ME_Feature(previous_feature_number, label_number & 0xff).code);
            line_weights.push_back(weight);
        }
        names.Put(kBos);
        names.Put(kEos);
        const int64_t n = static_cast<int64_t>(names.Size());
        if (n > kMaxLabelNames) {
            PrintErr("error: too many types of labels.\n");
            return false;
        }
        size_t longest = 0;
        for (const std::string& name : names.names) longest = std::max(longest, name.size());
        if (2 * longest + 7 > StrDic::kMaxKeyLength) {
            PrintErr("error: a label name of the tagger model is too long.\n");
            return false;
        }
        for (const auto& [at, label] : boundary_lines) {
            codes[at] = (codes[at] & ~0xffu) | static_cast<uint32_t>(names.Id(std::string(label)));
        }

        // Pairs in line order, asking for each pair's slot of the index a little ahead: it is
        // far larger than the caches.
        ME_FeatureBag bag;
        std::vector<double> w;
        const size_t transitions = static_cast<size_t>(n * n + n * n * n);
        w.reserve(codes.size() + transitions);
        bag.index.Reserve(codes.size() + transitions);
        bag.features.reserve(codes.size() + transitions);
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i + kAhead < codes.size()) bag.index.Prefetch(codes[i + kAhead]);
            ME_Feature pair;
            pair.code = codes[i];
            // A repeated pair keeps the weight of its first line.
            const int32_t before = static_cast<int32_t>(bag.Size());
            if (bag.Put(pair) == before) w.push_back(line_weights[i]);
        }
        // Every transition exists after a load; those the lines leave out weigh 0.
        std::vector<int32_t> first, second;
        transition_features(dic, names, first, second);
        put_transitions(bag, first, second, &w);

        std::swap(label_names, names);
        std::swap(feature_dic, dic);
        std::swap(feature_bag, bag);
        weights.swap(w);
        label_count = static_cast<int32_t>(n - 2);
        group_feature_pairs();
        initialize_edge_weights();
        return true;
    } catch (const std::length_error&) {
        PrintErr("error: too many features.\n");
    } catch (const std::bad_alloc&) {
        PrintErr("error: out of memory while loading the tagger model.\n");
    } catch (const std::runtime_error&) {
        // Its message is written already.
    }
    // Nothing half-built stays behind.
    label_names.Clear();
    feature_dic.Clear(1);
    feature_bag.Clear();
    weights.clear();
    feature2mef.Clear();
    label_count = 0;
    return false;
}

bool CRF_Model::save_to_file(const std::string& filename, double threshold) const {
    FilePtr file(std::fopen(filename.c_str(), "w"));
    if (file == nullptr) {
        PrintErr("error: cannot open " + filename + "!\n");
        return false;
    }
    PrintErr("saving " + filename + "...\n");
    std::string out;
    bool written = true;
    for_each_pair([&](int32_t label, std::string_view feature_string, int32_t k) {
        const double w = weights[k];
        if (w == 0 || threshold > std::fabs(w)) return;
        out += label_names.Str(label);
        out += '\t';
        out += feature_string;
        out += '\t';
        AppendWeight(out, w);
        out += '\n';
        if (out.size() > (1 << 16)) {
            written = written && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
            out.clear();
        }
    });
    written = written && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    written = (std::fclose(file.release()) == 0) && written;
    if (!written) {
        // A full disk is not a saved model.
        PrintErr("error: cannot write " + filename + "!\n");
        return false;
    }
    PrintErr("done\n");
    return true;
}

void CRF_Model::get_features(
    std::vector<std::pair<std::pair<std::string, std::string>, double>>& fl) {
    fl.clear();
    for_each_pair([&](int32_t label, std::string_view feature_string, int32_t k) {
        fl.emplace_back(std::make_pair(label_names.Str(label), std::string(feature_string)),
                        weights[k]);
    });
}
