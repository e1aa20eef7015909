// Every kind of file the segmenter opens, replaced by a FIFO, by a link to /dev/zero, by a sparse
// file one byte over the kind's limit, and missing, a dangling link, a link loop, unreadable or
// empty: each is refused at once with one line on standard error that names it and the reason,
// and the loader fails. An empty file is refused only by the kinds that cannot work without bytes.
// A file whose content its reader refuses is named the same way, with what is wrong.
#include <fcntl.h>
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
#include <vector>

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

// What a kind makes of a file without a byte.
enum class EmptyFile {
    kRefused,     // the loader fails with the line "... is empty"
    kTaken,       // nothing to add, and the loader succeeds
    kBadContent,  // a builder's input: its reader fails on the missing content
};

// Writes a file whose content the kind refuses; the reason its line gives.
using BadContent = std::string (*)(const std::string& path);

struct Kind {
    const char* name;
    uint64_t limit;
    Loader load;
    EmptyFile empty;
    BadContent bad;  // null for the kinds that take any content or say it in their own words
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

bool BuildCrf(const std::string& templates, const std::string& weights, const std::string& features,
              const fs::path& scratch) {
    vex_crf::CrfModel model;
    return model.BuildModel(weights.c_str(), features.c_str(), templates.c_str(),
                            (scratch / "out.crf").c_str()) == 0;
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string IncludesItself(const std::string& path) {
    WriteBytes(path, "#include \"" + path + "\"\n");
    return "includes itself, directly or through other files";
}

std::string ShortDictionary(const std::string& path) {
    WriteBytes(path, std::string(30, 'x'));
    return "has bad content at byte 0: the header needs 56 bytes, 30 remain";
}

const Kind kKinds[] = {
    {"configuration", kMaxConfigBytes,
     [](const std::string& path, const fs::path&) { return WsConfig().init(path.c_str()); },
     EmptyFile::kRefused, IncludesItself},
    {"included configuration", kMaxConfigBytes,
     [](const std::string& path, const fs::path& scratch) {
         const std::string top = (scratch / "top.conf").string();
         std::ofstream(top) << "A = 1\n#include \"" << path << "\"\n";
         return WsConfig().init(top.c_str());
     },
     EmptyFile::kTaken, IncludesItself},
    {"core dictionary", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) { return CoreDict().init(path); },
     EmptyFile::kRefused, ShortDictionary},
    {"user lexicon", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) {
         CoreDict dict;
         return dict.init((kBuild / "dict/core.dict").string()) && dict.loadUserLexicon(path);
     },
     EmptyFile::kRefused, ShortDictionary},
    {"user word list", kMaxWordListBytes,
     [](const std::string& path, const fs::path&) {
         DATDict user;
         return UserDictBuilder().buildUserDict(user, path, ValueParser());
     },
     EmptyFile::kTaken, nullptr},
    {"trie image", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) { return DoubleTrie().load(path.c_str()); },
     EmptyFile::kBadContent,
     [](const std::string& path) {
         WriteBytes(path, std::string(50, 'x'));
         return std::string(
             "has bad content at byte 0: the double trie lacks its magic text \"DoubleTrie "
             "V1.0.0\"");
     }},
    {"dictionary version", kMaxDictionaryBytes,
     [](const std::string& path, const fs::path&) {
         return DATDict().dictVersion(path.c_str()) != nullptr;
     },
     EmptyFile::kBadContent, nullptr},
    {"DFA file", kMaxDfaBytes,
     [](const std::string& path, const fs::path&) {
         std::set<int> types;
         return CNFABuilder().Init(path.c_str(), types) == 0;
     },
     EmptyFile::kRefused,
     [](const std::string& path) {
         WriteBytes(path, std::string("\x05\0\0\0", 4));
         return std::string("has bad content at byte 0: the file ends inside a start state's pair");
     }},
    {"DFA rule source", kMaxRuleFileBytes,
     [](const std::string& path, const fs::path&) {
         return CNFABuilder().LoadRuleFile(path.c_str()) == 1;
     },
     EmptyFile::kBadContent, nullptr},
    {"part-of-speech model", kMaxPosModelBytes,
     [](const std::string& path, const fs::path&) {
         CoreDict dict;
         return dict.init((kBuild / "dict/core.dict").string()) &&
                PosTagger().init(&dict, path.c_str()) == 0;
     },
     EmptyFile::kRefused,
     [](const std::string& path) {
         WriteBytes(path, "0\n");
         return std::string("has bad content at byte 0: the tag count (1 to 1024) should be there");
     }},
    {"CRF model", kMaxCrfModelBytes,
     [](const std::string& path, const fs::path&) {
         return vex_crf::CrfModel().LoadModel(path.c_str()) == 0;
     },
     EmptyFile::kRefused,
     [](const std::string& path) {
         WriteBytes(path, std::string(100, '\0'));
         return std::string("has bad content at byte 0: the header needs 10776 bytes, 100 remain");
     }},
    {"CRF character table", CrfWordSegmentFeatureScore::kTableBytes,
     [](const std::string& path, const fs::path&) {
         return CrfWordSegmentFeatureScore().Init(path.c_str(), nullptr) == 0;
     },
     EmptyFile::kRefused,
     [](const std::string& path) {
         WriteBytes(path, std::string(1000, '\0'));
         return std::string("has 1000 bytes, not 131072");
     }},
    {"CRF templates", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(path, kCrfSources / "tiny.weights", kCrfSources / "tiny.features",
                         scratch);
     },
     EmptyFile::kBadContent, nullptr},
    {"CRF weights", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(kCrfSources / "tiny.templates", path, kCrfSources / "tiny.features",
                         scratch);
     },
     EmptyFile::kBadContent, nullptr},
    {"CRF features", kMaxCrfSourceBytes,
     [](const std::string& path, const fs::path& scratch) {
         return BuildCrf(kCrfSources / "tiny.templates", kCrfSources / "tiny.weights", path,
                         scratch);
     },
     EmptyFile::kBadContent, nullptr},
};

// Makes the hostile file at `path`; the reason the refusal gives, empty when the kind decides.
struct Hostile {
    const char* name;
    std::string (*make)(const std::string& path, uint64_t limit);
    bool rootReadsIt = false;  // skipped where root's override reads the file all the same
};

bool Readable(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor >= 0) ::close(descriptor);
    return descriptor >= 0;
}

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
    {"missing", [](const std::string&, uint64_t) { return std::string("is missing"); }},
    {"dangling link",
     [](const std::string& path, uint64_t) {
         fs::create_symlink(path + ".gone", path);
         return std::string("is a dangling link");
     }},
    {"link loop",
     [](const std::string& path, uint64_t) {
         fs::create_symlink(fs::path(path).filename(), path);
         return std::string("is a link loop");
     }},
    {"unreadable",
     [](const std::string& path, uint64_t) {
         std::ofstream(path) << "1\n";
         fs::permissions(path, fs::perms::none);
         return std::string("cannot be read: Permission denied");
     },
     true},
    {"empty",
     [](const std::string& path, uint64_t) {
         std::ofstream(path).close();
         return std::string();
     }},
};

std::string KindTestName(const testing::TestParamInfo<Kind>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

class HostileFileTest : public testing::TestWithParam<Kind> {};

TEST_P(HostileFileTest, IsRefusedAtOnceWithItsName) {
    const Kind& kind = GetParam();
    for (const Hostile& hostile : kHostile) {
        ws_test::TempDir temp;
        const std::string path = (temp.path() / "hostile").string();
        std::string why = hostile.make(path, kind.limit);
        if (hostile.rootReadsIt && Readable(path)) continue;
        if (why.empty() && kind.empty == EmptyFile::kRefused) why = "is empty";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A loader that opens the file unchecked blocks on the FIFO or reads /dev/zero without
        // end: the alarm ends the test program instead.
        alarm(60);
        const bool loaded = kind.load(path, temp.path());
        alarm(0);
        testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(std::string(kind.name) + ", " + hostile.name + ": " + errors);
        if (why.empty()) {
            EXPECT_EQ(loaded, kind.empty == EmptyFile::kTaken);
            continue;
        }
        EXPECT_FALSE(loaded);
        // Said once, whatever layers the failure passes.
        const std::string line = "resource file " + path + " " + why + "\n";
        const size_t at = errors.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
            EXPECT_EQ(errors.find(line, at + line.size()), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFileTest, testing::ValuesIn(kKinds), KindTestName);

// The kinds whose readers refuse content of their own.
std::vector<Kind> KindsWithBadContent() {
    std::vector<Kind> kinds;
    for (const Kind& kind : kKinds) {
        if (kind.bad != nullptr) kinds.push_back(kind);
    }
    return kinds;
}

class BadContentTest : public testing::TestWithParam<Kind> {};

TEST_P(BadContentTest, IsRefusedOnceWithItsNameAndWhatIsWrong) {
    const Kind& kind = GetParam();
    ws_test::TempDir temp;
    const std::string path = (temp.path() / "bad").string();
    const std::string why = kind.bad(path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = kind.load(path, temp.path());
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    const std::string line = "resource file " + path + " " + why + "\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    // One line for the file: no layer above repeats it or adds another that names it.
    EXPECT_EQ(errors.find("resource file ", errors.find("resource file ") + 1), std::string::npos)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadContentTest, testing::ValuesIn(KindsWithBadContent()),
                         KindTestName);

}  // namespace
}  // namespace ws
