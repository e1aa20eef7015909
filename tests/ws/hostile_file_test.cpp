// Every kind of file the segmenter opens, replaced by a FIFO, by a link to /dev/zero and by a
// sparse file one byte over the kind's limit: each is refused at once with a line on standard
// error that names it, and the loader fails as it does for a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "externals/vived_eviv/src/config.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/nfa_builder.h"
#include "externals/vived_eviv/src/pos_tagger.h"
#include "externals/vived_eviv/src/trie.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kBuild;
const fs::path kCrfSources = fs::path(kelpie_test::SourceDir()) / "tests/fixtures/ws/crf";

// A loader given the path of the file under test and a scratch folder for any other file it
// needs; whether it loaded.
using Loader = std::function<bool(const std::string& path, const fs::path& scratch)>;

struct Kind {
    const char* name;
    uint64_t limit;
    Loader load;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

bool BuildCrf(const std::string& templates, const std::string& weights, const std::string& features,
              const fs::path& scratch) {
    vex_crf::CrfModel model;
    return model.BuildModel(weights.c_str(), features.c_str(), templates.c_str(),
                            (scratch / "out.crf").c_str()) == 0;
}

const Kind kKinds[] = {
    {"configuration", kMaxConfigBytes,
     [](const std::string& path, const fs::path&) { return WsConfig().init(path.c_str()); }},
    {"included configuration", kMaxConfigBytes,
     [](const std::string& path, const fs::path& scratch) {
         const std::string top = (scratch / "top.conf").string();
         std::ofstream(top) << "A = 1\n#include \"" << path << "\"\n";
         return WsConfig().init(top.c_str());
     }},
    {"core dictionary", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) { return CoreDict().init(path); }},
    {"user lexicon", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) {
         CoreDict dict;
         return dict.init((kBuild / "dict/core.dict").string()) && dict.loadUserLexicon(path);
     }},
    {"user word list", kMaxWordListBytes,
     [](const std::string& path, const fs::path&) {
         DATDict user;
         return UserDictBuilder().buildUserDict(user, path, ValueParser());
     }},
    {"trie image", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) { return DoubleTrie().load(path.c_str()); }},
    {"dictionary version", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) {
         return DATDict().dictVersion(path.c_str()) != nullptr;
     }},
    {"DFA file", kMaxDfaBytes,
     [](const std::string& path, const fs::path&) {
         std::set<int> types;
         return CNFABuilder().Init(path.c_str(), types) == 0;
     }},
    {"DFA rule source", kMaxRuleFileBytes,
     [](const std::string& path, const fs::path&) {
         return CNFABuilder().LoadRuleFile(path.c_str()) == 1;
     }},
    {"part-of-speech model", kMaxPosModelBytes,
     [](const std::string& path, const fs::path&) {
         CoreDict dict;
         return dict.init((kBuild / "dict/core.dict").string()) &&
                PosTagger().init(&dict, path.c_str()) == 0;
     }},
    {"CRF model", kMaxCrfModelBytes,
     [](const std::string& path, const fs::path&) {
         return vex_crf::CrfModel().LoadModel(path.c_str()) == 0;
     }},
    {"CRF character table", CrfWordSegmentFeatureScore::kTableBytes,
     [](const std::string& path, const fs::path&) {
         return CrfWordSegmentFeatureScore().Init(path.c_str(), nullptr) == 0;
     }},
    {"CRF templates", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(path, kCrfSources / "tiny.weights", kCrfSources / "tiny.features",
                         scratch);
     }},
    {"CRF weights", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(kCrfSources / "tiny.templates", path, kCrfSources / "tiny.features",
                         scratch);
     }},
    {"CRF features", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(kCrfSources / "tiny.templates", kCrfSources / "tiny.weights", path,
                         scratch);
     }},
};

// Makes the hostile file at `path`; the reason the refusal gives.
struct Hostile {
    const char* name;
    std::string (*make)(const std::string& path, uint64_t limit);
};

const Hostile kHostile[] = {
    {"FIFO",
     [](const std::string& path, uint64_t) {
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return std::string("is not a regular file");
     }},
    {"/dev/zero",
     [](const std::string& path, uint64_t) {
         fs::create_symlink("/dev/zero", path);
         return std::string("is not a regular file");
     }},
    {"oversized",
     [](const std::string& path, uint64_t limit) {
         // Sparse: no block is written.
         std::ofstream(path).close();
         fs::resize_file(path, limit + 1);
         return "is larger than " + std::to_string(limit) + " bytes";
     }},
};

class HostileFileTest : public testing::TestWithParam<Kind> {};

TEST_P(HostileFileTest, IsRefusedAtOnceWithItsName) {
    const Kind& kind = GetParam();
    for (const Hostile& hostile : kHostile) {
        ws_test::TempDir temp;
        const std::string path = (temp.path() / "hostile").string();
        const std::string why = hostile.make(path, kind.limit);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A loader that opens the file unchecked blocks on the FIFO or reads /dev/zero without
        // end: the alarm ends the test program instead.
        alarm(60);
        const bool loaded = kind.load(path, temp.path());
        alarm(0);
        testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << kind.name << ", " << hostile.name;
        EXPECT_NE(errors.find("resource file " + path + " " + why + "\n"), std::string::npos)
            << kind.name << ", " << hostile.name << ": " << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFileTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
}  // namespace ws
