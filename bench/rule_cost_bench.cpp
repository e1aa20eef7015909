// The cost of each rule of the general section on its own, searched as the engine searches it
// (the text filter of the rule index, then FindCandidateMatches), over the number-prose corpus of
// its road: a slower road is traced to the rules that cost more. Rules are read from the shipped
// .tnrules sources, "name = pattern|||terms" a line.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tn/tn_rule.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

void RuleCost(benchmark::State& state, std::shared_ptr<const TnRule> rule,
              std::shared_ptr<const std::vector<std::string>> texts) {
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string& text : *texts) {
            TextBytes bytes(text);
            if (!MayMatch(*rule, bytes.Present()) || !rule->required_strings.MayBeIn(text)) {
                continue;
            }
            TnMatchList out;
            const int found = FindCandidateMatches(*rule, 0, text, out, bytes);
            if (found > 0) matches += found;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// One benchmark for each rule of the general section of each road's rules.
void RegisterRoads() {
    static const char* const kRoads[] = {"ru",   "arabic", "korean",     "vietnamese",
                                         "thai", "malay",  "indonesian", "filipino"};
    for (const char* road : kRoads) {
        auto texts = std::make_shared<const std::vector<std::string>>(
            Lines(std::string(KELPIE_BINARY_DIR "/bench/corpora/") + road + "-numbers.txt"));
        const std::string source = std::string(KELPIE_SOURCE_DIR "/language_data/tn/") +
                                   (std::string(road) == "ru" ? "russian" : road) + ".tnrules";
        bool in_general = false;
        for (const std::string& line : Lines(source)) {
            if (line[0] == '[') {
                in_general = line == "[general]";
                continue;
            }
            const std::size_t equals = line.find(" = ");
            const std::size_t terms = line.rfind("|||");
            if (!in_general || line[0] == ';' || equals == std::string::npos ||
                terms == std::string::npos || terms < equals) {
                continue;
            }
            auto rule = std::make_shared<TnRule>();
            if (!CompilePattern(line.substr(equals + 3, terms - equals - 3), *rule)) continue;
            benchmark::RegisterBenchmark(
                ("BM_RuleCost/" + std::string(road) + "/" + line.substr(0, equals)).c_str(),
                RuleCost, std::shared_ptr<const TnRule>(rule), texts)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterRoads();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
