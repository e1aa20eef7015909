// Loading, saving and listing tagger models.
#include "postagger/crf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model_lines.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using postagger_test::Labels;
using postagger_test::Load;
using postagger_test::Sentence;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using PairWeights = std::map<std::pair<std::string, std::string>, double>;

// Collects the model's weights as they were loaded, not exponentiated as edge() returns them. A
// pair listed twice fails the running test, since emplace() then inserts nothing.
PairWeights Pairs(CRF_Model& model) {
    std::vector<std::pair<std::pair<std::string, std::string>, double>> list;
    model.get_features(list);
    PairWeights pairs;
    for (const auto& [pair, weight] : list) EXPECT_TRUE(pairs.emplace(pair, weight).second);
    return pairs;
}

// EXPECT_NE does not stop the test, so a missing pair returns NAN, which equals nothing and makes
// the caller's comparison fail too instead of dereferencing end().
double Weight(CRF_Model& model, const std::string& label, const std::string& feature) {
    const PairWeights pairs = Pairs(model);
    const auto it = pairs.find({label, feature});
    EXPECT_NE(it, pairs.end()) << label << " " << feature;
    return it == pairs.end() ? NAN : it->second;
}

// Creates the shared directory but no directories inside `name`; the test for files that cannot be
// opened relies on that. Each test uses file names of its own, so they do not overwrite one
// another.
std::string TempPath(const std::string& name) {
    const fs::path dir = fs::path(kelpie_test::BinaryDir()) / "tests/postagger/files";
    fs::create_directories(dir);
    return (dir / name).string();
}

// Binary mode keeps the bytes as saved. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The order matters to the tests: A is met first and becomes label 0, B label 1, and the six lines
// take pair numbers 0 to 5, so "B -> A" is pair 3.
const std::vector<std::string> kTwoLabels = {
    "A\tw=x\t0.5",    "B\tw=x\t-0.25",      "A\tw=y\t1.5",
    "B\t->\tA\t0.75", "A\t->\tB\t->\tA\t2", "B\tw=z\t0.125",
};

TEST(CrfLoad, NumbersLabelsThenBoundariesAndAddsEveryTransition) {
    CRF_Model model;
    Load(model, kTwoLabels);
    EXPECT_EQ(model.num_labels(), 2);
    EXPECT_EQ(model.labels().names, (std::vector<std::string>{"A", "B", "!BOS!", "!EOS!"}));
    // All 16 label pairs and 64 label triples have a transition pair of their own.
    std::set<int32_t> first, second;
    // The loops run over 0 to 3 to include "!BOS!" (2) and "!EOS!" (3), which num_labels() does
    // not count.
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            first.insert(model.edge_feature(a, b));
            for (int c = 0; c < 4; ++c) second.insert(model.edge2_feature(a, b, c));
        }
    }
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(second.size(), 64u);
    // The data's pairs come first, in line order; the transitions follow.
    EXPECT_EQ(model.edge_feature(1, 0), 3);
    EXPECT_EQ(model.edge2_feature(0, 1, 0), 4);
    // A -> A is not among the lines, so it is the first transition added and takes the next free
    // number after pairs 0 to 5.
    EXPECT_EQ(model.edge_feature(0, 0), 6);
    // Six pairs come from the lines. Of the 16 label pairs and 64 triples, B -> A and A -> B -> A
    // are already there, so 15 + 63 are added, 84 in all.
    EXPECT_EQ(model.pairs().Size(), 6u + 16 - 1 + 64 - 1);
    EXPECT_EQ(model.weight_list().size(), model.pairs().Size());
    const PairWeights pairs = Pairs(model);
    EXPECT_EQ(pairs.size(), model.pairs().Size());
    EXPECT_EQ(pairs.at({"A", "w=x"}), 0.5);
    EXPECT_EQ(pairs.at({"B", "->\tA"}), 0.75);
    EXPECT_EQ(pairs.at({"A", "->\tB\t->\tA"}), 2.0);
    EXPECT_EQ(pairs.at({"!BOS!", "->\t!EOS!"}), 0.0);
    EXPECT_EQ(pairs.at({"A", "->\t!BOS!\t->\tB"}), 0.0);
    // Transition weights are exp(weight); an absent transition weighs exp(0).
    EXPECT_DOUBLE_EQ(model.edge(1, 0), std::exp(0.75));
    EXPECT_EQ(model.edge(0, 1), 1.0);
    EXPECT_EQ(model.edge(2, 3), 1.0);
}

// The label ends at the first tab and the weight begins after the last one; what lies between is
// the feature, tabs included. This is how a transition such as "->\tVV" stays one feature.
TEST(CrfLoad, CutsFieldsAtTheFirstAndLastTab) {
    struct Case {
        std::string line;
        std::string label;
        std::string feature;
        // Holds the float result widened to double. Hence 1e50, fine as a double, is expected as
        // infinity, and 1e-50 as 0.
        double weight;
    };
    const std::vector<Case> cases = {
        {"NN\tw=the\t0.5", "NN", "w=the", 0.5},
        {"NN\t->\tVV\t-1.25", "NN", "->\tVV", -1.25},
        {"NN\t->\tVV\t->\tJJ\t3", "NN", "->\tVV\t->\tJJ", 3},
        // One tab: the feature and the weight text are both what follows it.
        {"NN\t2.5", "NN", "2.5", 2.5},
        // No tab: label, feature and weight text are the whole line.
        {"4.25", "4.25", "4.25", 4.25},
        // The weight is single precision, whatever digits the text has.
        {"NN\tf\t0.1", "NN", "f", static_cast<double>(0.1f)},
        {"NN\tf\t  +0.375 trailing", "NN", "f", 0.375},
        {"NN\tf\t0x1p-2", "NN", "f", 0.25},
        {"NN\tf\t-1e50", "NN", "f", -HUGE_VAL},
        {"NN\tf\t1e-50", "NN", "f", 0.0},
        {"NN\tf\t1e999", "NN", "f", HUGE_VAL},
        {"NN\tf\t1.5e-2\n", "NN", "f", static_cast<double>(0.015f)},
    };
    for (const Case& c : cases) {
        CRF_Model model;
        Load(model, {c.line});
        // Exact comparison works for the infinities as well, but not for NaN, which is why that
        // case is tested with isnan() below.
        EXPECT_EQ(Weight(model, c.label, c.feature), c.weight) << c.line;
    }
}

TEST(CrfLoad, MalformedLinesLoadAsRuled) {
    CRF_Model model;
    // One model loads all the lines because several outcomes depend on earlier lines: a weight
    // text without a number takes the value read before it, or 0 on the first line, and a repeated
    // pair is ignored.
    const std::string err = Load(model, {
                                            "A\tnot a number\tx",  // first line: 0
                                            "A\t\t1",              // empty feature: skipped
                                            "A\tf\t0.75",          //
                                            "B\tg\tnan?",          // "nan" is a number
                                            "B\th\t?",             // keeps 0.75... of the last
                                            "A\tf\t9",             // repeat: first weight stays
                                            "B\ti\t0.5",           // not shifted by the repeat
                                            "B\t" + std::string(256, 'x') + "\t2",  // too long
                                            "B\t" + std::string(255, 'y') + "\t3",  // fits
                                        });
    EXPECT_EQ(err,
              "error: line 2 of the tagger model: a feature must have 1 to 255 bytes; the line is "
              "skipped.\n"
              "error: line 8 of the tagger model: a feature must have 1 to 255 bytes; the line is "
              "skipped.\n");
    const PairWeights pairs = Pairs(model);
    EXPECT_EQ(pairs.at({"A", "not a number"}), 0.0);
    EXPECT_EQ(pairs.at({"A", "f"}), 0.75);
    EXPECT_TRUE(std::isnan(pairs.at({"B", "g"})));
    // "?" holds no number, so the weight is carried over from the line directly before,
    // "B\tg\tnan?", and not from the earlier 0.75.
    EXPECT_TRUE(std::isnan(pairs.at({"B", "h"})));  // the value before it
    EXPECT_EQ(pairs.at({"B", "i"}), 0.5);
    EXPECT_EQ(pairs.at({"B", std::string(255, 'y')}), 3.0);
    EXPECT_EQ(model.labels().names, (std::vector<std::string>{"A", "B", "!BOS!", "!EOS!"}));
}

TEST(CrfLoad, BoundaryLabelsMetFirstFollowTheOrdinaryOnes) {
    CRF_Model model;
    Load(model, {"!BOS!\t->\tB\t0.5", "!EOS!\tw\t1", "B\tw\t2", "A\tv\t3", "A\t->\t!EOS!\t-1"});
    // Both boundary names are met before A or B has a line, yet they get the last two numbers.
    // Transitions must therefore be looked up by the final numbers: "!BOS!" is 2 and B is 0.
    EXPECT_EQ(model.labels().names, (std::vector<std::string>{"B", "A", "!BOS!", "!EOS!"}));
    EXPECT_EQ(model.num_labels(), 2);
    EXPECT_DOUBLE_EQ(model.edge(2, 0), std::exp(0.5));   // BOS -> B
    EXPECT_DOUBLE_EQ(model.edge(1, 3), std::exp(-1.0));  // A -> EOS
    EXPECT_EQ(Weight(model, "!EOS!", "w"), 1.0);
    // Decoding reads the rows of the renumbered labels.
    CRF_Sequence s = Sentence({{"w"}, {"v"}});
    model.decode_viterbi(s);
    // B scores 2 for "w" and A scores 3 for "v". "!EOS!" also has a weight for "w", but boundary
    // labels are not candidates for a token.
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"B", "A"}));
}

TEST(CrfLoad, AnEmptyListFailsAndKeepsTheModel) {
    CRF_Model model;
    // An empty list is refused by a fresh model too, unlike an empty file, which loads as a model
    // with only the boundary labels.
    EXPECT_FALSE(model.load_from_vector({}));
    Load(model, kTwoLabels);
    EXPECT_FALSE(model.load_from_vector({}));
    EXPECT_EQ(model.num_labels(), 2);
    EXPECT_EQ(Weight(model, "A", "w=y"), 1.5);
}

TEST(CrfLoad, RefusesWhatTheTablesCannotHoldAndKeepsTheModel) {
    std::vector<std::string> too_many;
    // Every line brings a new label, so the count reaches 255 before the two boundary labels are
    // added.
    for (int i = 0; i < 255; ++i) too_many.push_back("L" + std::to_string(i) + "\tf\t1");
    // A second-order feature "->\tX\t->\tX" needs 7 bytes plus the label twice. With 124 bytes
    // that is 255, the most a feature may have; with 125 it is 257.
    const std::string long_label(125, 'L');
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {too_many, "error: too many types of labels.\n"},
        {{long_label + "\tf\t1"}, "error: a label name of the tagger model is too long.\n"},
    };
    for (const auto& [lines, message] : cases) {
        CRF_Model model;
        Load(model, kTwoLabels);
        CaptureStderr();
        EXPECT_FALSE(model.load_from_vector(lines));
        EXPECT_EQ(GetCapturedStderr(), message);
        // The earlier model must survive a refusal, so loading may not overwrite its tables before
        // the new lines have passed the limits.
        EXPECT_EQ(model.num_labels(), 2);
        EXPECT_EQ(Weight(model, "A", "w=y"), 1.5);
    }
    // 124 bytes is the longest label whose transitions fit.
    CRF_Model model;
    Load(model, {std::string(124, 'L') + "\tf\t1"});
    EXPECT_EQ(model.num_labels(), 1);
}

TEST(CrfLoad, ModelOfSixtyLabelsLoadsAndDecodes) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
        lines.push_back("L" + std::to_string(i) + "\tw=" + std::to_string(i) + "\t3");
    }
    CRF_Model model;
    Load(model, lines);
    ASSERT_EQ(model.num_labels(), 60);
    // The 60 ordinary labels take 0 to 59, "!BOS!" is 60 and "!EOS!" 61, so edge(61, 61) below
    // reads the very last cell of the transition table.
    EXPECT_EQ(model.labels().Str(61), "!EOS!");
    EXPECT_EQ(model.edge(61, 61), 1.0);
    CRF_Sequence s = Sentence({{"w=59"}, {"w=3"}, {"w=58"}, {"w=0"}});
    model.decode_viterbi(s);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"L59", "L3", "L58", "L0"}));
    CRF_Model::LabelProbabilities probabilities;
    model.decode_forward_backward(s, probabilities);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"L59", "L3", "L58", "L0"}));
    ASSERT_EQ(probabilities.size(), 4u);
    // The matching feature gives L59 a factor of exp(3), about 20.1, against 1 for each of the
    // other 59 labels: 20.1 / 79.1 is about 0.25. Transitions all weigh 1 and do not change it.
    EXPECT_GT(probabilities[0].at("L59"), 0.2);
}

TEST(CrfSave, WritesNonZeroWeightsAtOrAboveTheThresholdWithSixDecimals) {
    CRF_Model model;
    Load(model, {"A\tw=x\t0.5", "B\tw=x\t-0.25", "A\tw=y\t0", "A\t->\tB\t0.0000004",
                 "B\t->\tB\t->\tA\t-2.5"});
    struct Case {
        double threshold;
        std::set<std::string> lines;
    };
    // The threshold applies to the absolute value, so at 0.5 the weight -2.5 stays while -0.25
    // goes. At 0, exact zeros are still left out, but 0.0000004 is not zero and is written,
    // rounded to 0.000000.
    const std::vector<Case> cases = {
        {0,
         {"A\tw=x\t0.500000", "B\tw=x\t-0.250000", "A\t->\tB\t0.000000",
          "B\t->\tB\t->\tA\t-2.500000"}},
        {0.5, {"A\tw=x\t0.500000", "B\t->\tB\t->\tA\t-2.500000"}},
        {3, {}},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath("threshold.model");
        CaptureStderr();
        ASSERT_TRUE(model.save_to_file(path, c.threshold));
        EXPECT_EQ(GetCapturedStderr(), "saving " + path + "...\ndone\n");
        std::set<std::string> lines;
        std::istringstream text(ReadText(path));
        // A set is used because the order of lines is tested separately; the check on insert()
        // still catches a line written twice.
        for (std::string line; std::getline(text, line);) EXPECT_TRUE(lines.insert(line).second);
        EXPECT_EQ(lines, c.lines) << c.threshold;
    }
}

TEST(CrfSave, ListsFeaturesInDictionaryOrder) {
    CRF_Model model;
    std::vector<std::string> lines;
    // One label and one weight for all, so the saved lines can differ only in their feature and
    // their order shows the order of features.
    for (int i = 0; i < 30; ++i) lines.push_back("A\tf" + std::to_string(i) + "\t1");
    Load(model, lines);
    const std::string path = TempPath("order.model");
    CaptureStderr();
    ASSERT_TRUE(model.save_to_file(path));
    // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so an
    // open one would abort the next CaptureStderr().
    GetCapturedStderr();
    std::vector<std::string> saved;
    std::istringstream text(ReadText(path));
    for (std::string line; std::getline(text, line);) saved.push_back(line);
    std::vector<std::string> walked;
    model.features().Walk([&](std::string_view key, int32_t) {
        // The dictionary also holds the added transitions, whose keys begin with "->". Their
        // weight is 0, so they are not in the saved file and must be left out here.
        if (key[0] == 'f') walked.push_back("A\t" + std::string(key) + "\t1.000000");
    });
    EXPECT_EQ(saved, walked);
}

TEST(CrfSave, SavedModelLoadsToTheSamePairs) {
    CRF_Model model;
    // No weight here may be 0: saving drops zeros, and a dropped state pair would not come back.
    // Only transitions return, because loading adds every absent one with weight 0; this is what
    // makes the sizes equal below.
    Load(model, {"A\tw=x\t0.123456789", "B\tw=x\t-3.75", "B\tw=\xe4\xb8\xad\t1e-3", "A\t->\tB\t0.5",
                 "C\t->\tA\t->\tB\t-0.0625", "C\tw=y\t12345.5"});
    const std::string path = TempPath("round_trip.model");
    CaptureStderr();
    ASSERT_TRUE(model.save_to_file(path));
    CRF_Model reloaded;
    // The second argument asks for the progress messages; with false, as in the test of the
    // reading buffer, only errors are printed.
    ASSERT_TRUE(reloaded.load_from_file(path, true));
    EXPECT_EQ(GetCapturedStderr(), "saving " + path + "...\ndone\nloading " + path + "\n...done\n");
    const PairWeights before = Pairs(model);
    const PairWeights after = Pairs(reloaded);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [pair, weight] : before) {
        ASSERT_EQ(after.count(pair), 1u) << pair.first << " " << pair.second;
        // Six decimals leave an error of up to 5e-7: 0.123456789 comes back as about 0.123457. For
        // large weights the limit grows with the value, since a float near 12345.5 is itself
        // coarser than that.
        EXPECT_NEAR(after.at(pair), weight, 5e-7 * std::max(1.0, std::fabs(weight)));
    }
    // Labels are numbered in the saved order, which is the dictionary's, not the first load's.
    EXPECT_EQ(std::set<std::string>(reloaded.labels().names.begin(), reloaded.labels().names.end()),
              std::set<std::string>(model.labels().names.begin(), model.labels().names.end()));
}

TEST(CrfLoadFile, ReadsLinesInPiecesOfTheReadingBufferAndAcceptsAnEmptyFile) {
    const std::string path = TempPath("pieces.model");
    {
        // The inner block closes the stream, so all the text has reached the file before it is
        // loaded.
        std::ofstream out(path, std::ios::binary);
        out << "A\tw\t0.5\n" << std::string(1023, 'z') << "\t2\n";
    }
    CRF_Model model;
    CaptureStderr();
    ASSERT_TRUE(model.load_from_file(path, false));
    // The long line arrives as 1023 bytes (no tab: label, feature and weight all of it, too long
    // a feature) and a rest "\t2\n" (empty label, feature "2\n").
    EXPECT_EQ(GetCapturedStderr(),
              "error: line 2 of the tagger model: a feature must have 1 to 255 bytes; the line is "
              "skipped.\n");
    const PairWeights pairs = Pairs(model);
    EXPECT_EQ(pairs.at({"A", "w"}), 0.5);
    EXPECT_EQ(pairs.count({"", "2\n"}), 1u);
    // The labels are "A" and the empty one from the rest of the long line. The skipped piece of
    // 1023 bytes adds none, or there would be three.
    EXPECT_EQ(model.num_labels(), 2);

    const std::string empty = TempPath("empty.model");
    std::ofstream(empty).close();
    CRF_Model boundaries;
    ASSERT_TRUE(boundaries.load_from_file(empty, false));
    EXPECT_EQ(boundaries.num_labels(), 0);
    EXPECT_EQ(boundaries.labels().names, (std::vector<std::string>{"!BOS!", "!EOS!"}));
}

TEST(CrfLoadFile, FilesThatCannotBeOpenedAreReportedAndChangeNothing) {
    CRF_Model model;
    Load(model, kTwoLabels);
    const std::string missing = TempPath("no/such/file.model");
    CaptureStderr();
    EXPECT_FALSE(model.load_from_file(missing, true));
    EXPECT_FALSE(model.save_to_file(missing));
    // Neither "loading" nor "saving" appears, so the progress messages come only after the file
    // has been opened. Saving does not create the absent directories.
    EXPECT_EQ(GetCapturedStderr(),
              "error: cannot open " + missing + "!\nerror: cannot open " + missing + "!\n");
    EXPECT_EQ(model.num_labels(), 2);
}

TEST(CrfLoad, ModelWithoutOrdinaryLabelsDecodesToEmptyLabels) {
    CRF_Model model;
    Load(model, {"!BOS!\tw\t1"});
    EXPECT_EQ(model.num_labels(), 0);
    CRF_Sequence s = Sentence({{"w"}, {"v"}});
    // Set beforehand to show that Viterbi overwrites the label with an empty one instead of
    // leaving the token alone.
    s.states[0].label = "old";
    model.decode_viterbi(s);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"", ""}));
    CRF_Model::NBestList nbest;
    model.decode_nbest(s, nbest, 3, 0);
    EXPECT_TRUE(nbest.empty());
    CRF_Model::LabelProbabilities probabilities;
    model.decode_forward_backward(s, probabilities);
    // There is still one entry for each token even without any label to put in it, whereas the
    // n-best list is empty.
    EXPECT_EQ(probabilities.size(), 2u);
}

// Every cut of a model text and seeded byte flips load or fail cleanly, and what loads decodes.
TEST(CrfLoad, TruncatedAndCorruptedModelTextsLoadOrFailCleanly) {
    // Holds each kind of line once or more: state weights, a first-order and a second-order
    // transition, a boundary label and a feature with bytes outside ASCII, so that cuts and flips
    // reach all of them.
    const std::string text =
        "A\tw=x\t0.5\nB\tw=x\t-0.25\nA\t->\tB\t1.5\nB\t->\tA\t->\tB\t2\n!EOS!\tw=\xc3\xa9\t1e3\n";
    auto lines_of = [](const std::string& t) {
        std::vector<std::string> lines;
        std::istringstream in(t);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    auto exercise = [](const std::vector<std::string>& lines) {
        CRF_Model model;
        CaptureStderr();
        const bool loaded = model.load_from_vector(lines);
        CRF_Sequence s = Sentence({{"w=x"}, {"w=\xc3\xa9", "->\tA"}, {}});
        // Decoding runs even if loading failed, which also covers the three decoders on a model
        // that was never loaded.
        model.decode_viterbi(s);
        CRF_Model::NBestList nbest;
        model.decode_nbest(s, nbest, 2, 0.0);
        CRF_Model::LabelProbabilities probabilities;
        model.decode_forward_backward(s, probabilities);
        GetCapturedStderr();
        // Any list with at least one line has to load, however damaged. The text is too short to
        // reach the limits on label count or label length, so only the empty list, as from cut 0,
        // may fail.
        EXPECT_EQ(loaded, !lines.empty());
    };
    for (size_t cut = 0; cut <= text.size(); ++cut) exercise(lines_of(text.substr(0, cut)));
    // The standard fixes the output of mt19937, and taking remainders instead of a distribution
    // keeps the same damage on every platform, so a failing round can be repeated.
    std::mt19937 random(3);
    // Mostly bytes that mean something to the format: separators, parts of "->" and "!BOS!", and
    // number characters, besides a null byte and one that is not valid UTF-8.
    const char bytes[] = {'\t', '\n', '\0', '-', '>', '!', 'e', '9', '\xff', ' '};
    for (int round = 0; round < 300; ++round) {
        std::string corrupt = text;
        for (int flips = 0; flips < 3; ++flips) {
            // Positions may coincide and a byte may be replaced by itself, so a round changes at
            // most three bytes.
            corrupt[random() % corrupt.size()] = bytes[random() % sizeof bytes];
        }
        exercise(lines_of(corrupt));
    }
}

}  // namespace
