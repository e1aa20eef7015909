// The check of a MeCab dictionary folder, and MeCab over every folder that passes it, made as the
// engine makes it: a read outside a file that the check let through ends the run. A dicrc saved
// with a byte-order mark, CR line ends or blank lines gives MeCab a model exactly when its plain
// form does.
//
// Input: a flags byte (bit 0: the character map is given only in part, the rest of its entries
// zero), then sys.dic, unk.dic, matrix.bin and dicrc, each behind its 32-bit little-endian
// length, then char.bin to the end.
#include <mecab.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/saved_text.h"
#include "module/language/mecab_dictionary.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t FullCharPropertyBytes(uint32_t categories) {
    return 4 + 32 * size_t{categories} + 4 * 0xffff;
}

// The next length-prefixed part, or the rest when the length runs past the end.
std::string_view TakePart(std::string_view& input) {
    uint32_t length = 0;
    if (input.size() < sizeof length) {
        input = {};
        return {};
    }
    std::memcpy(&length, input.data(), sizeof length);
    input.remove_prefix(sizeof length);
    const std::string_view part = input.substr(0, length);
    input.remove_prefix(part.size());
    return part;
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "mecab_dictionary_fuzz.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Folder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

void Write(const char* name, std::string_view bytes) {
    std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether MeCab made a model of the folder.
bool ParseWithMecab() {
    std::string refusal;
    std::unique_ptr<MeCab::Model> model(CreateCheckedMecabModel(Folder().string(), &refusal));
    if (!model) return false;
    std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
    if (!tagger || !lattice) return true;
    // Every category of the fixture, unknown words, the end of the character map, a unit above it.
    for (const char* text : {"今日は良い天気です。", "ABC 123 アイウ、かな漢字！",
                             "\xEF\xBF\xBF\xEF\xBF\xBE", "\xF0\x9F\x98\x80x", "a"}) {
        lattice->set_sentence(text);
        tagger->parse(lattice.get());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    const bool pad_char_map = (input[0] & 1) != 0;
    input.remove_prefix(1);
    const std::string_view system = TakePart(input);
    const std::string_view unknown = TakePart(input);
    const std::string_view matrix = TakePart(input);
    const std::string_view dicrc = TakePart(input);
    std::string char_property(input);
    if (pad_char_map && char_property.size() >= 4) {
        uint32_t categories = 0;
        std::memcpy(&categories, char_property.data(), sizeof categories);
        if (categories < 64 && char_property.size() < FullCharPropertyBytes(categories)) {
            char_property.resize(FullCharPropertyBytes(categories), '\0');
        }
    }

    const MecabDictionaryBytes files{dicrc, system, unknown, matrix, char_property};
    if (!CheckMecabDictionaryBytes(files).empty()) return 0;

    Write(kMecabDicrc, dicrc);
    Write(kMecabSystemDictionary, system);
    Write(kMecabUnknownDictionary, unknown);
    Write(kMecabMatrix, matrix);
    Write(kMecabCharProperty, char_property);
    // The folder's check reads the same bytes through the checked open and must agree.
    std::string refusal;
    if (!CheckMecabDictionaryDir(Folder().string(), &refusal)) {
        std::fprintf(stderr, "the folder's check disagrees: %s\n", refusal.c_str());
        std::abort();
    }
    const bool made = ParseWithMecab();
    if (const std::string plain = kelpie_fuzz::PlainText(dicrc);
        plain != dicrc && kelpie_fuzz::HasPlainForm(dicrc)) {
        Write(kMecabDicrc, plain);
        if (ParseWithMecab() != made) {
            std::fprintf(stderr, "the dicrc's plain form %s a model\n",
                         made ? "makes no" : "makes");
            std::abort();
        }
    }
    return 0;
}
