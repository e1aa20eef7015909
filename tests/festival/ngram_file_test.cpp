// Festival's n-gram files: the reader of their two forms over a table of small files, and the
// n-grams that the front end makes from Festival's own files beside those of the Speech Tools'
// loader.
#include "externals/festival_frontend/ngram_file.h"

#include <EST_Ngrammar.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

// The Speech Tools' own loader, which the link puts the front end's in front of.
EST_read_status SpeechToolsLoad(EST_Ngrammar* ngram, const EST_String& filename) __asm__(
    "__real__ZN12EST_Ngrammar4loadERK10EST_String");

namespace ngram_file_test {

using festival_frontend::NgramFile;
using festival_frontend::ReadNgramFile;

// The binary form over the words B and NB: `values` as doubles in the byte order asked for.
std::string Binary(int order, const std::vector<double>& values, bool big_endian = true) {
    std::string bytes =
        (big_endian ? "NgramBin_2 " : "argNmBin_2 ") + std::to_string(order) + "\nB NB \nB NB \n";
    for (const double value : values) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            const int shift = big_endian ? 56 - 8 * i : 8 * i;
            bytes += static_cast<char>(bits >> shift & 0xff);
        }
    }
    return bytes;
}
// Where the counts of Binary's files start.
constexpr int kCounts = 25;

std::string At(int value) { return " at byte " + std::to_string(kCounts + 8 * value); }

// The reason for refusing `bytes`, or "samples S:" and each count given, as "WORD ...=COUNT".
std::string Read(const std::string& bytes) {
    NgramFile file;
    if (auto problem = ReadNgramFile(bytes, &file, nullptr)) return *problem;
    std::ostringstream out;
    const auto problem = ReadNgramFile(bytes, &file, [&](const std::vector<int>& ngram, double c) {
        for (std::size_t i = 0; i < ngram.size(); ++i) {
            out << (i == 0 ? " " : ",")
                << (i + 1 == ngram.size() ? file.predicted : file.words)[ngram[i]];
        }
        out << "=" << c;
    });
    if (problem) return "refused on the second reading: " + *problem;
    return "samples " + std::to_string(file.samples) + ":" + out.str();
}

std::string Words(int count) {
    std::string words;
    for (int i = 0; i < count; ++i) words += "w" + std::to_string(i) + " ";
    return words + "\n";
}

// A count whose bytes, in the big-endian form, hold those of a byte-order mark: EF BB BF.
const double kMarkBytesCount = [] {
    const uint64_t bits = 0x3FEFBBBF00000000;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}();

std::string CountText(double count) {
    std::ostringstream out;
    out << count;
    return out.str();
}

struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
};

const Case kCases[] = {
    // The text form: each line is added as it comes, and counts as one sample.
    {"text", "Ngram_2 2\nB NB \nB NB \nB NB : 3\nNB B : 0.5\nB NB : 1e-3\n",
     "samples 3: B,NB=3 NB,B=0.5 B,NB=0.001"},
    {"text_crlf_and_blank_lines", "Ngram_2 1\r\nB NB\r\nB NB\r\n\r\n\nNB : 2\r\n",
     "samples 1: NB=2"},
    // Byte-order marks, where an editor saves one and where a joined file began, are nothing.
    {"text_saved_with_marks",
     "\xEF\xBB\xBFNgram_2 1\nB NB\n\xEF\xBB\xBF\xEF\xBB\xBF"
     "B NB\nNB\xEF\xBB\xBF : 2\n",
     "samples 1: NB=2"},
    {"text_counts_joined_with_a_mark",
     "Ngram_2 1\nB NB\nB NB\nNB : 2\n\xEF\xBB\xBF"
     "B : 1\n",
     "samples 2: NB=2 B=1"},
    {"text_predicted_word_missing", "Ngram_2 1\nB NB \nBN-B \nB : 1\n",
     "line 4 has \"B\", which is not among its predicted words"},
    {"text_word_missing", "Ngram_2 2\nB NB \nB NB \nX B : 1\n",
     "line 4 has \"X\", which is not among its words"},
    {"text_words_short", "Ngram_2 2\nB NB \nB NB \nB NB : 1\nB : 1\n",
     "line 5 is not an n-gram of order 2, a colon and a count"},
    {"text_no_colon", "Ngram_2 1\nB\nB\nB 1 1\n",
     "line 4 is not an n-gram of order 1, a colon and a count"},
    {"text_count_with_comma", "Ngram_2 1\nB\nB\nB : 1,5\n",
     "line 4 has the count \"1,5\", not a number of 0 or more"},
    {"text_count_negative", "Ngram_2 1\nB\nB\nB : -1\n",
     "line 4 has the count \"-1\", not a number of 0 or more"},
    {"text_count_nan", "Ngram_2 1\nB\nB\nB : nan\n",
     "line 4 has the count \"nan\", not a number of 0 or more"},
    {"text_count_hex", "Ngram_2 1\nB\nB\nB : 0x10\n",
     "line 4 has the count \"0x10\", not a number of 0 or more"},
    {"text_cut_in_a_line", "Ngram_2 1\nB\nB\nB : 1\nB : 2", "ends inside line 5"},
    {"text_counts_nothing", "Ngram_2 1\nB\nB\nB : 0\n", "holds an n-gram without counts"},
    {"text_without_counts", "Ngram_2 1\nB\nB\n", "holds an n-gram without counts"},
    // The header and the word lists, the same in both forms.
    {"empty", "", "is not an n-gram in Festival's text or binary form"},
    {"other_mark", "NgramBim_2 1\nB\nB\n", "is not an n-gram in Festival's text or binary form"},
    {"cut_in_mark", "NgramBi", "is not an n-gram in Festival's text or binary form"},
    {"cut_in_order", "NgramBin_2 7", "gives no n-gram order of 1 or more in its first line"},
    {"order_0", "Ngram_2 0\nB\nB\n", "gives no n-gram order of 1 or more in its first line"},
    {"order_not_a_number", "Ngram_2 x2\nB\nB\n",
     "gives no n-gram order of 1 or more in its first line"},
    {"order_too_large_for_an_int", "Ngram_2 99999999999\nB\nB\n",
     "gives no n-gram order of 1 or more in its first line"},
    {"cut_in_words", "NgramBin_2 7\nB ", "ends inside its words"},
    {"cut_in_predicted_words", "NgramBin_2 7\nB NB \nB N", "ends inside its predicted words"},
    {"no_words", "Ngram_2 1\n \nB\nB : 1\n", "lists no words"},
    {"no_predicted_words", "Ngram_2 1\nB\n\nB : 1\n", "lists no predicted words"},
    {"word_twice", "Ngram_2 1\nB NB B\nB\nB : 1\n", "lists \"B\" twice in its words"},
    {"word_with_nul", std::string("Ngram_2 1\nB\0\nB\nB : 1\n", 20), "has a NUL byte in its words"},
    {"too_many_counts", "NgramBin_2 9\n" + Words(38) + Words(38),
     "declares an n-gram of order 9 over 38 words, more than 2097152 counts"},
    {"order_too_high", "Ngram_2 40\nB\nB\n", "declares an n-gram of order 40, more than 32"},
    // The binary form: every count of the dense n-gram, a negative number repeating the one before.
    {"binary", Binary(2, {1, -3, 2.5}), "samples 5: B,B=1 B,NB=1 NB,B=1 NB,NB=2.5"},
    {"binary_little_endian", Binary(2, {1, -3, 2.5}, false),
     "samples 5: B,B=1 B,NB=1 NB,B=1 NB,NB=2.5"},
    {"binary_order_1", Binary(1, {0.25, 7}), "samples 7: B=0.25 NB=7"},
    {"binary_cut_in_a_count", Binary(2, {1, -3, 2.5}).substr(0, kCounts + 20),
     "ends after 3 of its 4 counts"},
    {"binary_cut_before_counts", Binary(2, {}), "ends after 0 of its 4 counts"},
    {"binary_count_too_many", Binary(2, {1, -3, 2.5, 1}), "holds more than its 4 counts" + At(3)},
    {"binary_repeat_too_long", Binary(2, {1, -5}), "holds more than its 4 counts" + At(1)},
    {"binary_repeat_huge", Binary(2, {1, -1e300}), "holds more than its 4 counts" + At(1)},
    {"binary_bytes_after", Binary(2, {1, -4}) + "xyz", "has bytes after its 4 counts"},
    {"binary_repeat_first", Binary(2, {-2, 1, 1}), "has a bad repeat" + At(0)},
    {"binary_repeat_repeated", Binary(2, {1, -2, -2}), "has a bad repeat" + At(2)},
    {"binary_repeat_of_one", Binary(2, {1, -1, 1, 1, 1}), "has a bad repeat" + At(1)},
    {"binary_repeat_not_whole", Binary(2, {1, -2.5, 1}), "has a bad repeat" + At(1)},
    {"binary_count_nan", Binary(2, {1, -3, std::nan("")}),
     "has a count that is not a number" + At(2)},
    {"binary_count_infinite", Binary(2, {1e308 * 10, -4}),
     "has a count that is not a number" + At(0)},
    {"binary_counts_nothing", Binary(2, {0, -4}), "holds an n-gram without counts"},
    {"binary_samples_past_an_int", Binary(2, {3e9, 0, 0, 0}),
     "counts more than 2147483647 samples"},
    // No editor saves the binary form: bytes of a mark in its counts are counts, and one before
    // it is no mark of its.
    {"binary_count_with_a_marks_bytes", Binary(1, {kMarkBytesCount, 7}),
     "samples 7: B=" + CountText(kMarkBytesCount) + " NB=7"},
    {"binary_after_a_mark", "\xEF\xBB\xBF" + Binary(1, {0.25, 7}),
     "is not an n-gram in Festival's text or binary form"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class NgramFileRead : public testing::TestWithParam<Case> {};

TEST_P(NgramFileRead, GivesTheCountsOrWhyNot) {
    EXPECT_EQ(Read(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NgramFileRead, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All that a dense n-gram holds, the protected parts too, its doubles exactly.
struct Inside : EST_Ngrammar {
    static std::string Dump(EST_Ngrammar& ngram) {
        std::string out;
        char number[64];
        const auto add = [&](double value) {
            std::snprintf(number, sizeof number, " %a", value);
            out += number;
        };
        out += "order " + std::to_string(ngram.order()) + " representation " +
               std::to_string(ngram.representation()) + " states " +
               std::to_string(ngram.num_states()) + " samples " +
               std::to_string(ngram.*(&Inside::p_num_samples)) + "\nwords";
        for (int i = 0; i < ngram.get_vocab_length(); ++i) {
            out += std::string(" ") + static_cast<const char*>(ngram.get_vocab_word(i));
        }
        out += "\npredicted";
        for (int i = 0; i < ngram.get_pred_vocab_length(); ++i) {
            out += std::string(" ") + static_cast<const char*>(ngram.get_pred_vocab_word(i));
        }
        const EST_DiscreteProbDistribution& all = ngram.*(&Inside::vocab_pdf);
        out += "\nall";
        add(all.samples());
        for (int j = 0; j < ngram.get_pred_vocab_length(); ++j) add(all.frequency(j));
        for (int state = 0; state < ngram.num_states(); ++state) {
            const EST_DiscreteProbDistribution& dist = ngram.prob_dist(state);
            out += "\n" + std::to_string(state);
            add(dist.samples());
            for (int j = 0; j < ngram.get_pred_vocab_length(); ++j) add(dist.frequency(j));
        }
        return out + "\n";
    }
};

// The n-gram files that Festival ships as Debian installs them, each also saved by the Speech
// Tools in the text form and in their own byte order.
TEST(NgramFileRead, MakesFestivalsNgramsAsTheSpeechToolsLoaderDoes) {
    const std::string saved = kelpie_test::BinaryDir() + "/tests/festival/saved";
    int compared = 0;
    for (const char* name :
         {"sec.B.hept.ngrambin", "sec.ts20.quad.ngrambin", "dicts/wsj.wp39.tri.ngrambin"}) {
        const std::string path = std::string("/usr/share/festival/") + name;
        EST_Ngrammar shipped;
        if (SpeechToolsLoad(&shipped, path.c_str()) != format_ok) continue;
        const std::string text = saved + ".ngram";
        const std::string binary = saved + ".ngrambin";
        ASSERT_EQ(shipped.save(text.c_str(), "cstr_ascii"), write_ok);
        ASSERT_EQ(shipped.save(binary.c_str(), "cstr_bin"), write_ok);
        for (const std::string& file : {path, text, binary}) {
            SCOPED_TRACE(file);
            EST_Ngrammar theirs;
            ASSERT_EQ(SpeechToolsLoad(&theirs, file.c_str()), format_ok);
            EST_Ngrammar ours;
            ASSERT_EQ(ours.load(file.c_str()), format_ok);
            EXPECT_EQ(Inside::Dump(ours), Inside::Dump(theirs));
            ++compared;
        }
        std::remove(text.c_str());
        std::remove(binary.c_str());
    }
    if (compared == 0) GTEST_SKIP() << "no Festival n-grams in /usr/share/festival";
}

TEST(NgramFileRead, EveryCutOfABinaryNgramIsRefused) {
    const std::string bytes = FileBytes("/usr/share/festival/sec.B.hept.ngrambin");
    if (bytes.empty()) GTEST_SKIP() << "no Festival break n-gram";
    NgramFile file;
    ASSERT_FALSE(ReadNgramFile(bytes, &file, nullptr));
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_TRUE(ReadNgramFile(bytes.substr(0, size), &file, nullptr)) << size;
    }
}

}  // namespace ngram_file_test
