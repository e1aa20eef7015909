// Words as one line, for comparing readings and saying how they differ.
#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"

namespace festival_frontend {

std::string WordsText(const std::vector<FestivalWord>& words) {
    std::string out;
    for (const FestivalWord& w : words) {
        out += w.name + "/" + w.pos + "/" + w.gpos + "/" + w.pbreak + "[";
        for (const FestivalSyllable& s : w.syllables) {
            out += s.stress + ":";
            for (const std::string& p : s.phones) out += p + " ";
        }
        out += "] ";
    }
    return out;
}

}  // namespace festival_frontend
