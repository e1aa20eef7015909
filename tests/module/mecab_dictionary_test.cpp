// The check of MeCab's dictionary files, on the small dictionary that
// tests/fixtures/mecab_dictionary.py writes and on Debian's naist-jdic. MeCab itself is the
// reference: it reads the fixture as the writer meant, and every file that the check passes,
// however damaged, it loads and parses without reading outside the file.
#include "module/language/mecab_dictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mecab.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/saved_text.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

fs::path FixtureDir() { return fs::path(kelpie_test::BinaryDir()) / "tests/module/mecab"; }
fs::path NaistDir() { return fs::path(kelpie_test::BinaryDir()) / "tests/module/naist/jprsc"; }

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes one byte in place: rewriting a whole file for every flip would cost far more.
void WriteByte(const fs::path& path, size_t at, char byte) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(byte);
}

struct Files {
    std::string dicrc, system, unknown, matrix, chars;

    std::string* Named(const std::string& name) {
        if (name == kMecabDicrc) return &dicrc;
        if (name == kMecabSystemDictionary) return &system;
        if (name == kMecabUnknownDictionary) return &unknown;
        if (name == kMecabMatrix) return &matrix;
        return &chars;
    }
    std::string Check() const {
        return CheckMecabDictionaryBytes({dicrc, system, unknown, matrix, chars});
    }
};

const std::vector<std::string> kBinaryFiles = {kMecabSystemDictionary, kMecabUnknownDictionary,
                                               kMecabMatrix, kMecabCharProperty};

Files ReadFiles(const fs::path& dir) {
    Files files;
    for (const char* name : {kMecabDicrc, kMecabSystemDictionary, kMecabUnknownDictionary,
                             kMecabMatrix, kMecabCharProperty}) {
        *files.Named(name) = FileBytes(dir / name);
    }
    return files;
}

const Files& Fixture() {
    static const Files files = ReadFiles(FixtureDir());
    return files;
}

uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void Set32(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void Set16(std::string& bytes, size_t at, uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The places in a dictionary file, from its header.
constexpr size_t kHeaderBytes = 72;
size_t CellCount(const std::string& dic) { return Get32(dic, 24) / 8; }
size_t TokenCount(const std::string& dic) { return Get32(dic, 28) / 16; }
size_t TokensAt(const std::string& dic) { return kHeaderBytes + Get32(dic, 24); }
size_t FeatureBytes(const std::string& dic) { return Get32(dic, 32); }
int32_t Base(const std::string& dic, size_t cell) {
    return static_cast<int32_t>(Get32(dic, kHeaderBytes + 8 * cell));
}
uint32_t Check(const std::string& dic, size_t cell) {
    return Get32(dic, kHeaderBytes + 8 * cell + 4);
}
void SetBase(std::string& dic, size_t cell, int32_t base) {
    Set32(dic, kHeaderBytes + 8 * cell, static_cast<uint32_t>(base));
}
// A cell that a step from the root reaches, and the first end-of-key cell.
size_t ChildOfRoot(const std::string& dic) {
    const uint32_t root = static_cast<uint32_t>(Base(dic, 0));
    for (size_t p = root + 1; p < CellCount(dic); ++p) {
        if (Check(dic, p) == root) return p;
    }
    ADD_FAILURE() << "the root has no child";
    return 0;
}
size_t FirstKeyEnd(const std::string& dic) {
    for (size_t p = 0; p < CellCount(dic); ++p) {
        if (Check(dic, p) == p && Base(dic, p) < 0) return p;
    }
    ADD_FAILURE() << "no end-of-key cell";
    return 0;
}
// The dictionary with its double array cut or padded with empty cells to `count` cells, and the
// header made to fit.
void ResizeCells(std::string& dic, size_t count) {
    const size_t old_bytes = Get32(dic, 24);
    std::string cells = dic.substr(kHeaderBytes, old_bytes);
    cells.resize(8 * count, '\0');
    dic = dic.substr(0, kHeaderBytes) + cells + dic.substr(kHeaderBytes + old_bytes);
    Set32(dic, 24, static_cast<uint32_t>(8 * count));
    Set32(dic, 0, static_cast<uint32_t>(dic.size()) ^ 0xef718f77u);
}
// The end-of-key value for tokens first .. first + count.
int32_t Leaf(uint32_t first, uint32_t count) {
    return -static_cast<int32_t>(first << 8 | count) - 1;
}

// MeCab over a folder, with the options that the engine gives it.
std::unique_ptr<MeCab::Model> MecabModel(const fs::path& dir) {
    std::vector<std::string> arguments = {
        "mecab", "-d", dir.string(), "-r", (dir / kMecabDicrc).string(), "--userdic="};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return std::unique_ptr<MeCab::Model>(
        MeCab::createModel(static_cast<int>(argv.size()), argv.data()));
}

// Surface/feature of each word of `text`, or "<no model>" / "<failed>".
std::string Parse(MeCab::Model* model, const std::string& text) {
    if (model == nullptr) return "<no model>";
    std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
    lattice->set_sentence(text.c_str());
    if (!tagger->parse(lattice.get())) return "<failed>";
    std::string out;
    for (const MeCab::Node* node = lattice->bos_node(); node != nullptr; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        out += std::string(node->surface, node->length) + "/" + node->feature + " " +
               std::to_string(node->cost) + "\n";
    }
    return out;
}

// Texts that reach every category, the end of the character map and unknown words.
const std::vector<std::string> kTexts = {"今日は良い天気です。", "ABC 123 アイウ、かな漢字！",
                                         "\xEF\xBF\xBF\xEF\xBF\xBE", "\xF0\x9F\x98\x80x"};

class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/mecab_dictionary_test.XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    void Write(const Files& files) const {
        Files copy = files;
        for (const char* name : {kMecabDicrc, kMecabSystemDictionary, kMecabUnknownDictionary,
                                 kMecabMatrix, kMecabCharProperty}) {
            WriteBytes(path_ / name, *copy.Named(name));
        }
    }

  private:
    fs::path path_;
};

TEST(MecabDictionaryTest, MecabReadsTheFixtureAsWritten) {
    ASSERT_EQ(Fixture().Check(), "");
    const auto model = MecabModel(FixtureDir());
    // Each word's cost adds its own to the connection cost 10 x (right id of the word before)
    // + (its left id), from the start's id 0.
    EXPECT_EQ(Parse(model.get(), "今日は良い天気です。"),
              "今日/名詞,副詞可能,*,*,*,*,今日,キョウ,キョー,1/2,C1,-1 3001\n"
              "は/助詞,係助詞,*,*,*,*,は,ハ,ワ,0/1,P1,1 4013\n"
              "良い/形容詞,自立,*,*,形容詞・アウオ段,基本形,良い,ヨイ,ヨイ,1/2,C1,-1 6536\n"
              "天気/名詞,一般,*,*,*,*,天気,テンキ,テンキ,1/3,C1,-1 9067\n"
              "です/助動詞,*,*,*,特殊・デス,基本形,です,デス,デス’,1/2,*,1 10581\n"
              "。/記号,句点,*,*,*,*,。,。,。,*/*,*,-1 11126\n");
    EXPECT_EQ(Parse(model.get(), "ABC"), "ABC/名詞,一般,*,*,*,*,*,*,*,*/*,*,-1 8006\n");
}

TEST(MecabDictionaryTest, DebiansDictionaryPasses) {
    std::string refusal = "untouched";
    EXPECT_TRUE(CheckMecabDictionaryDir(NaistDir().string(), &refusal)) << refusal;
    EXPECT_EQ(refusal, "untouched");
}

struct Row {
    const char* name;
    std::function<void(Files&)> change;
    std::string refusal;  // empty: passes; else the start of the reason
};

std::vector<Row> Rows() {
    const Files& fixture = Fixture();
    const std::string cells = std::to_string(CellCount(fixture.system));
    const std::string features = std::to_string(FeatureBytes(fixture.system));
    const size_t child = ChildOfRoot(fixture.system);
    const int32_t last_base = static_cast<int32_t>(CellCount(fixture.system)) - 257;
    const auto tokens = static_cast<uint32_t>(TokenCount(fixture.system));
    const auto matrix = [](uint16_t left, uint16_t right, size_t extra = 0) {
        return [=](Files& f) {
            f.matrix.assign(4 + 2 * size_t{left} * right + extra, '\0');
            Set16(f.matrix, 0, left);
            Set16(f.matrix, 2, right);
        };
    };
    const auto token = [](size_t index, size_t offset, uint32_t value, int bytes) {
        return [=](Files& f) {
            const size_t at = TokensAt(f.system) + 16 * index + offset;
            bytes == 2 ? Set16(f.system, at, static_cast<uint16_t>(value))
                       : Set32(f.system, at, value);
        };
    };
    const auto dicrc = [](const char* text) { return [=](Files& f) { f.dicrc = text; }; };
    const auto category_of_fffe = [](uint32_t category) {
        return [=](Files& f) {
            const size_t at = f.chars.size() - 4;
            Set32(f.chars, at, (Get32(f.chars, at) & ~(0xffu << 18)) | category << 18);
        };
    };
    return {
        {"as written", [](Files&) {}, ""},
        // The header.
        {"magic off by one", [](Files& f) { Set32(f.system, 0, Get32(f.system, 0) ^ 1); },
         "sys.dic has a magic number for"},
        {"version", [](Files& f) { Set32(f.system, 4, 101); }, "sys.dic has version 101, not 102"},
        {"system type in unk.dic", [](Files& f) { Set32(f.unknown, 8, 0); },
         "unk.dic has dictionary type 0, not 2"},
        {"unknown type in sys.dic", [](Files& f) { Set32(f.system, 8, 2); },
         "sys.dic has dictionary type 2, not 0"},
        {"character set name without an end",
         [](Files& f) { std::memset(f.system.data() + 40, 'x', 32); },
         "sys.dic has a character set name without an end"},
        {"double array larger than its section",
         [](Files& f) { Set32(f.system, 24, Get32(f.system, 24) + 8); }, "sys.dic has sections of"},
        {"feature section smaller than its bytes",
         [](Files& f) { Set32(f.system, 32, Get32(f.system, 32) - 1); }, "sys.dic has sections of"},
        {"sections beyond 32 bits", [](Files& f) { Set32(f.system, 32, 0xffffffffu); },
         "sys.dic has sections of"},
        // The double array.
        {"root at the last full step", [=](Files& f) { SetBase(f.system, 0, last_base); }, ""},
        {"root one past the last full step", [=](Files& f) { SetBase(f.system, 0, last_base + 1); },
         "sys.dic has its double array's root at " + std::to_string(last_base + 1) +
             ", outside its " + cells + " cells"},
        {"negative root", [](Files& f) { SetBase(f.system, 0, -1); },
         "sys.dic has its double array's root at -1"},
        {"no room for a step", [](Files& f) { ResizeCells(f.unknown, 256); },
         "unk.dic has a double array of 256 cells, too few for a step"},
        {"empty cells after the array",
         [](Files& f) { ResizeCells(f.system, CellCount(f.system) + 300); }, ""},
        {"step target at the last full step",
         [=](Files& f) { SetBase(f.system, child, last_base); }, ""},
        {"step target one past the last full step",
         [=](Files& f) { SetBase(f.system, child, last_base + 1); },
         "sys.dic has double-array cell " + std::to_string(child) + " leading to " +
             std::to_string(last_base + 1) + ", outside its " + cells + " cells"},
        {"step target leading below the array", [=](Files& f) { SetBase(f.system, child, -7); },
         "sys.dic has double-array cell " + std::to_string(child) + " leading to -7"},
        {"key naming the last token",
         [=](Files& f) { SetBase(f.system, FirstKeyEnd(f.system), Leaf(tokens - 1, 1)); }, ""},
        {"key naming one token past the last",
         [=](Files& f) { SetBase(f.system, FirstKeyEnd(f.system), Leaf(tokens - 1, 2)); },
         "sys.dic has double-array cell"},
        {"key naming 255 tokens",
         [=](Files& f) { SetBase(f.system, FirstKeyEnd(f.system), Leaf(0, 255)); },
         "sys.dic has double-array cell"},
        {"key naming a token far past the section",
         [=](Files& f) { SetBase(f.system, FirstKeyEnd(f.system), Leaf(0x7fffff, 1)); },
         "sys.dic has double-array cell"},
        // The tokens and features.
        {"ids at the matrix's last row and column",
         [=](Files& f) { token(0, 0, 6, 2)(f), token(0, 2, 6, 2)(f); }, ""},
        {"left id at the matrix's right size", token(0, 0, 7, 2),
         "sys.dic has token 0 with context ids 7 and 1 outside the 7x7 matrix"},
        {"right id at the matrix's left size", token(0, 2, 7, 2),
         "sys.dic has token 0 with context ids 1 and 7 outside the 7x7 matrix"},
        {"feature offset at the section's last byte",
         token(0, 8, static_cast<uint32_t>(FeatureBytes(fixture.system) - 1), 4), ""},
        {"feature offset at the section's end",
         token(0, 8, static_cast<uint32_t>(FeatureBytes(fixture.system)), 4),
         "sys.dic has token 0 with feature offset " + features + " outside its " + features +
             "-byte feature section"},
        {"feature section without its last zero", [](Files& f) { f.system.back() = 'x'; },
         "sys.dic has a feature section that does not end in a zero byte"},
        // The matrix: left ids of words are checked against the right size, right ids against
        // the left size. The system words use ids 1 to 5, the unknown ones 5 and 6.
        {"wider matrix", matrix(7, 9), ""},
        {"matrix too narrow for the unknown words' left ids", matrix(9, 6),
         "unk.dic has token 0 with context ids 6 and 6 outside the 9x6 matrix"},
        {"matrix too short for the unknown words' right ids", matrix(6, 9),
         "unk.dic has token 0 with context ids 6 and 6 outside the 6x9 matrix"},
        {"matrix without rows", matrix(0, 7), "matrix.bin has an empty matrix of 0x7"},
        {"matrix with a byte more", matrix(7, 7, 1),
         "matrix.bin holds 103 bytes, not the 102 of a 7x7 matrix"},
        {"matrix with a byte less", [](Files& f) { f.matrix.pop_back(); },
         "matrix.bin holds 101 bytes"},
        // 4 + 2 x 65535 x 32769 bytes are 65538 more than 2^32: the size that a 32-bit product
        // would ask for.
        {"sizes whose product passes 32 bits",
         [](Files& f) {
             f.matrix.assign(65538, '\0');
             Set16(f.matrix, 0, 65535);
             Set16(f.matrix, 2, 32769);
         },
         "matrix.bin holds 65538 bytes, not the 4295032834 of a 65535x32769 matrix"},
        // The character property.
        {"no categories", [](Files& f) { Set32(f.chars, 0, 0); },
         "char.bin has 0 character categories, not 1 to 18"},
        {"more categories than an entry has bits", [](Files& f) { Set32(f.chars, 0, 19); },
         "char.bin has 19 character categories"},
        {"a category count that the size does not fit", [](Files& f) { Set32(f.chars, 0, 7); },
         "char.bin holds 262400 bytes, not the 262368 of 7 categories"},
        {"category name without an end",
         [](Files& f) { std::memset(f.chars.data() + 4 + 32 * 2, 'N', 32); },
         "char.bin has the name of category 2 without an end"},
        {"last unit in the last category", category_of_fffe(7), ""},
        {"last unit in a category past the last", category_of_fffe(8),
         "char.bin gives U+FFFE category 8 of its 8"},
        // The settings.
        {"user dictionary", dicrc("cost-factor = 800\nuserdic = /tmp/user.dic\n"),
         "dicrc names user dictionaries"},
        {"user dictionary on a CRLF line", dicrc("userdic\t=\tuser.dic\r\n"),
         "dicrc names user dictionaries"},
        {"user dictionary on the last line without its end", dicrc("userdic=a"),
         "dicrc names user dictionaries"},
        {"empty user dictionary setting", dicrc("userdic =  \n"), ""},
        {"user dictionary in a comment", dicrc("; userdic = a\n#userdic = b\n"), ""},
        {"another key", dicrc("userdictionary = a\n"), ""},
        // The settings are read as editors save them, as MeCab will be given them.
        {"user dictionary after a byte-order mark", dicrc("\xEF\xBB\xBFuserdic = a\n"),
         "dicrc names user dictionaries"},
        {"user dictionary on a CR-only line", dicrc("cost-factor = 800\ruserdic = a\r"),
         "dicrc names user dictionaries"},
        {"user dictionary after blank lines", dicrc("\n \r\n\t\r\nuserdic = a"),
         "dicrc names user dictionaries"},
        {"settings after a byte-order mark, CR-only, blank lines",
         dicrc("\xEF\xBB\xBF; costs\r\rcost-factor = 800\r \r"), ""},
        {"user dictionary after a byte-order mark on a later line",
         dicrc("cost-factor = 800\n\xEF\xBB\xBF\xEF\xBB\xBFuserdic = a\n"),
         "dicrc names user dictionaries"},
        {"user dictionary glued to a line by a byte-order mark",
         dicrc("cost-factor = 800\xEF\xBB\xBFuserdic = a\n"),
         "dicrc has bad content at line 1: a byte-order mark inside the line, after its first 17 "
         "bytes"},
        {"NUL byte", [](Files& f) { f.dicrc.insert(f.dicrc.find('\n'), 1, '\0'); },
         "dicrc has bad content at line 1: a NUL byte, which no text holds"},
        {"UTF-16", [](Files& f) { f.dicrc = saved_text::Utf16(f.dicrc, false, true); },
         "dicrc has bad content at line 1: UTF-16 text (little-endian, by its byte-order mark)"},
        // MeCab takes its costs from dicrc: without a byte it cannot start.
        {"empty dicrc", dicrc(""), "dicrc is empty"},
        {"dicrc of blank lines", dicrc("\xEF\xBB\xBF\r\n \t\n\n"),
         "dicrc holds nothing but blank lines"},
        {"dicrc of byte-order marks", dicrc("\xEF\xBB\xBF\n\xEF\xBB\xBF\xEF\xBB\xBF"),
         "dicrc holds nothing but blank lines"},
        {"dicrc of CRLF", dicrc("\r\n"), "dicrc holds nothing but blank lines"},
        {"empty matrix.bin", [](Files& f) { f.matrix.clear(); }, "matrix.bin is empty"},
    };
}

TEST(MecabDictionaryTest, DamageIsRefusedWithItsReasonAndEdgesPass) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Files files = Fixture();
        row.change(files);
        const std::string refusal = files.Check();
        if (row.refusal.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_THAT(refusal, StartsWith(row.refusal));
            EXPECT_EQ(refusal.find('\n'), std::string::npos);
        }
    }
}

TEST(MecabDictionaryTest, EveryTruncationIsRefused) {
    const Files& files = Fixture();
    for (const std::string& name : kBinaryFiles) {
        // Each cut is a view of the file's first bytes: copying them for every cut of the
        // character map would cost far more than its checks.
        MecabDictionaryBytes cut{files.dicrc, files.system, files.unknown, files.matrix,
                                 files.chars};
        std::string_view& bytes = name == kMecabSystemDictionary    ? cut.system
                                  : name == kMecabUnknownDictionary ? cut.unknown
                                  : name == kMecabMatrix            ? cut.matrix
                                                                    : cut.char_property;
        const std::string_view whole = bytes;
        for (size_t size = 0; size < whole.size(); ++size) {
            bytes = whole.substr(0, size);
            const std::string refusal = CheckMecabDictionaryBytes(cut);
            ASSERT_THAT(refusal, StartsWith(name + " ")) << "cut at " << size;
        }
    }
}

// A file that passes, however damaged, is one that MeCab loads and parses: every bit of the
// dictionaries' headers, double arrays and tokens and of the matrix is flipped once, with a
// seeded sample of the character map's. MeCab runs in this process, so a read outside a file
// would end the test.
TEST(MecabDictionaryTest, EveryFlipThatPassesLoadsAndParsesInMecab) {
    TempDir dir;
    dir.Write(Fixture());
    std::mt19937 random(70);
    int passed = 0;
    for (const std::string& name : kBinaryFiles) {
        Files files = Fixture();
        std::string& bytes = *files.Named(name);
        std::vector<size_t> bits;
        const size_t end = name == kMecabMatrix || name == kMecabCharProperty
                               ? bytes.size()
                               : bytes.size() - FeatureBytes(bytes);
        if (name == kMecabCharProperty) {
            for (size_t bit = 0; bit < 8 * 260; ++bit) bits.push_back(bit);
            std::uniform_int_distribution<size_t> any(0, 8 * end - 1);
            for (int i = 0; i < 2000; ++i) bits.push_back(any(random));
        } else {
            for (size_t bit = 0; bit < 8 * end; ++bit) bits.push_back(bit);
        }
        const fs::path path = dir.path() / name;
        for (const size_t bit : bits) {
            char& byte = bytes[bit / 8];
            byte ^= static_cast<char>(1 << bit % 8);
            if (files.Check().empty()) {
                ++passed;
                WriteByte(path, bit / 8, byte);
                const auto model = MecabModel(dir.path());
                for (const std::string& text : kTexts) Parse(model.get(), text);
                WriteByte(path, bit / 8, static_cast<char>(byte ^ (1 << bit % 8)));
            }
            byte ^= static_cast<char>(1 << bit % 8);
        }
    }
    // Flips in unused cells, costs and part-of-speech ids are harmless and pass.
    EXPECT_GT(passed, 0);
    std::printf("%d flips passed the check\n", passed);
}

// A dicrc as editors and downloads leave it gives MeCab the settings of the plain one, and so the
// same words and costs; MeCab alone reads no byte-order mark, CR line end or blank line. The copy it reads in
// their place leaves nothing behind. A dicrc that is no text is refused before MeCab sees it.
TEST(MecabDictionaryTest, ADicrcAsEditorsSaveItReadsAsThePlainOne) {
    TempDir dir;
    TempDir temp;  // where the engine's copies go
    const char* previous_temp = std::getenv("TMPDIR");
    const std::string kept_temp = previous_temp != nullptr ? previous_temp : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    const std::string plain = Fixture().dicrc;
    ASSERT_EQ(plain.back(), '\n');
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const auto readings = [&](const std::string& dicrc) {
        Files files = Fixture();
        files.dicrc = dicrc;
        dir.Write(files);
        std::string refusal;
        std::unique_ptr<MeCab::Model> model(CreateCheckedMecabModel(dir.path().string(), &refusal));
        if (model == nullptr) return "refused: " + refusal;
        std::string out;
        for (const std::string& text : kTexts) out += Parse(model.get(), text);
        return out;
    };
    const std::string expected = readings(plain);
    ASSERT_THAT(expected, StartsWith("今日/名詞"));
    const std::string kBom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string dicrc;
    } forms[] = {
        {"a byte-order mark", kBom + plain},
        {"CR only", replaced(plain, "\n", "\r")},
        {"CRLF", replaced(plain, "\n", "\r\n")},
        {"no last line end", plain.substr(0, plain.size() - 1)},
        {"blank lines at the start, between and at the end",
         "\n\n" + replaced(plain, "\n", "\n\n") + "\n"},
        {"lines of blanks and tabs, CRLF, a byte-order mark",
         kBom + " \r\n" + replaced(plain, "\n", "\r\n\t \r\n") + "  "},
        // Files joined with cat: each part's mark at the start of a later line.
        {"a byte-order mark at the start of every line",
         kBom + replaced(plain, "\n", "\n" + kBom)},
        {"two byte-order marks on the 2nd line, a mark before a blank line and the last, CRLF",
         replaced(plain.substr(0, plain.find('\n') + 1) + kBom + kBom +
                      plain.substr(plain.find('\n') + 1) + kBom + "\n" + kBom,
                  "\n", "\r\n")},
    };
    for (const auto& form : forms) {
        EXPECT_EQ(readings(form.dicrc), expected) << form.name;
        EXPECT_TRUE(fs::is_empty(temp.path())) << form.name;
    }
    const std::string folder = dir.path().string();
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        EXPECT_EQ(readings(saved_text::Utf16(plain, form.big_endian, form.byte_order_mark)),
                  "refused: resource file " + folder +
                      "/dicrc has bad content at line 1: " + saved_text::Utf16Reason(form))
            << form.name;
    }
    // MeCab's own refusal names the folder it was given, not the copy.
    const std::string mecab_refusal = readings(kBom + replaced(plain, "bos-feature", "; bos"));
    EXPECT_THAT(mecab_refusal,
                StartsWith("refused: resource folder " + folder + " is refused by MeCab: "));
    EXPECT_THAT(mecab_refusal, testing::EndsWith("bos-feature is undefined in dicrc"));
    // Without a place for the copy, the dicrc is refused with the reason: the folder that is
    // missing, named with the variable that named it.
    const std::string absent = (temp.path() / "absent").string();
    ::setenv("TMPDIR", absent.c_str(), 1);
    EXPECT_EQ(readings(kBom + plain),
              "refused: resource file " + folder +
                  "/dicrc is saved with a byte-order mark, CR line ends or blank lines, which "
                  "MeCab does not read, and its plain copy could not be made in TMPDIR's folder " +
                  absent + ": No such file or directory");
    // A file where the folder should be.
    const std::string file = (temp.path() / "file").string();
    std::ofstream(file) << "x";
    ::setenv("TMPDIR", file.c_str(), 1);
    EXPECT_THAT(readings(kBom + plain), testing::EndsWith("could not be made in TMPDIR's folder " +
                                                          file + ": Not a directory"));
    fs::remove(file);
    EXPECT_EQ(readings(plain), expected);
    if (previous_temp != nullptr) {
        ::setenv("TMPDIR", kept_temp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST(MecabDictionaryTest, FolderRefusalNamesTheFileAndWhy) {
    TempDir dir;
    Files files = Fixture();
    dir.Write(files);
    std::string refusal;
    EXPECT_TRUE(CheckMecabDictionaryDir(dir.path().string(), &refusal));

    Set32(files.unknown, 4, 7);
    WriteBytes(dir.path() / kMecabUnknownDictionary, files.unknown);
    EXPECT_FALSE(CheckMecabDictionaryDir(dir.path().string(), &refusal));
    EXPECT_EQ(refusal, "resource file " + dir.path().string() + "/unk.dic has version 7, not 102");

    // A file that cannot be opened is named with the reason, as one that is refused.
    for (const std::string& name : kBinaryFiles) {
        dir.Write(Fixture());
        fs::remove(dir.path() / name);
        refusal.clear();
        EXPECT_FALSE(CheckMecabDictionaryDir(dir.path().string(), &refusal)) << name;
        EXPECT_EQ(refusal, "resource file " + dir.path().string() + "/" + name + " is missing");
    }
}

}  // namespace
