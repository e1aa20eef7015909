// The "CharPhoneAlignData" section: weighted phone texts for key texts.
//
// Payload (stored strings, int32 numbers): S, the number of strings in the payload; E, the number
// of entries; a header string that is dropped; then E entries, each a key string, a count string
// holding the decimal number P of pairs, and P pair strings "phone:weight". S covers every string,
// the header included, and is checked once the reading ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "analyzer/nn/float_vector.h"
#include "module/language/language_data.h"

namespace {

class AlignReader {
  public:
    explicit AlignReader(std::FILE* file) : file_(file) {}

    int32_t Read(std::map<std::string, std::map<std::string, float>>& table) {
        int32_t entries = 0;
        if (ReadInt32LE(file_, &declared_strings_) != 0 || ReadInt32LE(file_, &entries) != 0) {
            return 16;
        }
        int32_t status = ReadEntries(entries, table);
        // Strings that do not add up to the declared number make the payload bad, whatever else.
        return strings_read_ != declared_strings_ ? 16 : status;
    }

  private:
    int32_t ReadEntries(int32_t entries,
                        std::map<std::string, std::map<std::string, float>>& table) {
        std::string text;
        if (int32_t status = NextString(text); status != 0) return status;  // the header
        for (int32_t e = 0; e < entries; ++e) {
            std::string key;
            if (int32_t status = NextString(key); status != 0) return status;
            if (int32_t status = NextString(text); status != 0) return status;
            int32_t pairs = 0;
            if (!ParsePairCount(text, &pairs)) return 16;
            std::map<std::string, float> weights;
            for (int32_t p = 0; p < pairs; ++p) {
                if (int32_t status = NextString(text); status != 0) return status;
                const std::size_t colon = text.find(':');
                float weight = 0;
                if (colon == std::string::npos ||
                    !ParseWeight(std::string_view(text).substr(colon + 1), &weight)) {
                    return 16;
                }
                weights.emplace(text.substr(0, colon), weight);
            }
            table[key] = std::move(weights);
        }
        return 0;
    }

    // Every attempt counts against the declared number, a failed one too.
    int32_t NextString(std::string& out) {
        ++strings_read_;
        return ReadStoredString(file_, out);
    }

    static bool ParseWeight(std::string_view text, float* weight) {
        double value = 0;
        if (ParseNumberText(text, &value) != NumberText::kNumber) return false;
        *weight = NarrowToFloat(value);
        return true;
    }

    // The count is a number too; its whole part after adding 0.1 is the number of pairs, so 2.95
    // gives 3 and 2.89 gives 2.
    static bool ParsePairCount(std::string_view text, int32_t* count) {
        float value = 0;
        if (!ParseWeight(text, &value) || !std::isfinite(value)) return false;
        const double whole = std::trunc(double{value} + 0.1);
        *count = whole >= std::numeric_limits<int32_t>::max()
                     ? std::numeric_limits<int32_t>::max()
                     : static_cast<int32_t>(std::max(whole, 0.0));
        return true;
    }

    std::FILE* file_;
    int32_t declared_strings_ = 0;
    int64_t strings_read_ = 0;
};

}  // namespace

int32_t ReadCharPhoneAlignData(LanguageRecord& record, std::FILE* file, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (file == nullptr) return *status = 1;
    return *status = AlignReader(file).Read(record.CharPhoneAlign);
}
