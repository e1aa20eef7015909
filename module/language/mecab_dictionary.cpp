#include "module/language/mecab_dictionary.h"

#include <fcntl.h>
#include <immintrin.h>
#include <mecab.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "common/resource_file.h"
#include "common/string_helpers.h"

namespace {

constexpr uint64_t kMaxMecabFileBytes = uint64_t{1} << 30;

// The dictionary files: a header of ten 32-bit fields and the character set's name, then the
// double array, the tokens and the features, in that order and nothing after them.
constexpr uint32_t kDictionaryMagic = 0xef718f77u;
constexpr uint32_t kDictionaryVersion = 102;
constexpr size_t kHeaderFields = 10;
constexpr size_t kCharsetBytes = 32;
constexpr size_t kHeaderBytes = kHeaderFields * 4 + kCharsetBytes;
constexpr size_t kCellBytes = 8;    // int32 base, uint32 check
constexpr size_t kTokenBytes = 16;  // uint16 left id, right id, part of speech; int16 cost;
                                    // uint32 feature offset, compound
// A step from a state with base b reads cell b (the end of a key) and cells b + 1 ... b + 256
// (one for each byte value).
constexpr int64_t kStepSpan = 256;

// The character property file: a category count, 32 bytes for each name, then one 32-bit entry
// for each UTF-16 unit below 0xFFFF. An entry holds the unit's categories as 18 bits, so no more
// categories can be told apart. MeCab also reads an entry for U+FFFF, 4 bytes past the file's end:
// harmless while they lie in the mapping's last page, which holds for 1 to 18 categories (the
// size is 2^18 + 32 x count, never a multiple of 4 KiB); with 128 categories the text U+FFFF
// reads the page after the mapping.
constexpr size_t kNameBytes = 32;
constexpr size_t kMapUnits = 0xffff;
constexpr uint32_t kMaxCategories = 18;
constexpr int kDefaultCategoryShift = 18;
constexpr uint32_t kDefaultCategoryMask = 0xff;

uint32_t Load32(const char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint16_t Load16(const char* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string Text(uint64_t value) { return std::to_string(value); }

bool HasEnd(std::string_view field) { return field.find('\0') != std::string_view::npos; }

// The header fields that the check reads, by their place.
enum HeaderField {
    kMagic = 0,
    kVersion = 1,
    kType = 2,
    kCellsBytes = 6,
    kTokensBytes = 7,
    kFeatureBytes = 8
};

std::string CheckDoubleArray(std::string_view cells, uint64_t tokens) {
    const int64_t count = static_cast<int64_t>(cells.size() / kCellBytes);
    const int64_t last_base = count - 1 - kStepSpan;
    const auto base_at = [&](int64_t p) {
        return static_cast<int32_t>(Load32(cells.data() + p * kCellBytes));
    };
    const auto check_at = [&](int64_t p) { return Load32(cells.data() + p * kCellBytes + 4); };
    if (last_base < 0) return "has a double array of " + Text(count) + " cells, too few for a step";
    if (base_at(0) < 0 || base_at(0) > last_base) {
        return "has its double array's root at " + std::to_string(base_at(0)) + ", outside its " +
               Text(count) + " cells";
    }
    // A step from state b to cell p needs check[p] == b with p - b in 1..256, and then goes on
    // from base[p]: every cell that some state could step to is checked, reached or not, so no
    // walk over the states is needed. Every start reads the whole array, millions of cells: a
    // pass without a branch says whether any cell is at fault, and only then is the first one
    // looked for.
    uint64_t at_fault = 0;
    for (int64_t p = 0; p < count; ++p) {
        const int64_t base = base_at(p);
        const int64_t distance = p - int64_t{check_at(p)};
        // 1 <= distance <= kStepSpan, and base < 0 or base > last_base (last_base >= 0 here).
        const uint64_t steps_outside =
            uint64_t{static_cast<uint64_t>(distance - 1) < static_cast<uint64_t>(kStepSpan)} &
            uint64_t{static_cast<uint64_t>(base) > static_cast<uint64_t>(last_base)};
        // A final cell names tokens first .. first + size; ~base is -(base + 1).
        const uint64_t value = ~static_cast<uint64_t>(base);
        const uint64_t tokens_past = uint64_t{distance == 0} & uint64_t{base < 0} &
                                     uint64_t{(value >> 8) + (value & 0xff) > tokens};
        at_fault |= steps_outside | tokens_past;
    }
    if (at_fault == 0) return {};
    for (int64_t p = 0; p < count; ++p) {
        const int64_t base = base_at(p);
        const int64_t check = check_at(p);
        const int64_t distance = p - check;
        if (distance >= 1 && distance <= kStepSpan && (base < 0 || base > last_base)) {
            return "has double-array cell " + Text(p) + " leading to " + std::to_string(base) +
                   ", outside its " + Text(count) + " cells";
        }
        if (distance == 0 && base < 0) {
            const uint64_t value = static_cast<uint64_t>(-(base + 1));
            const uint64_t first = value >> 8;
            const uint64_t size = value & 0xff;
            if (first + size > tokens) {
                return "has double-array cell " + Text(p) + " naming tokens " + Text(first) +
                       " to " + Text(first + size) + ", past its " + Text(tokens) + " tokens";
            }
        }
    }
    return {};
}

std::string CheckTokens(std::string_view tokens, uint64_t feature_bytes,
                        const MecabMatrixShape& matrix) {
    const uint64_t count = tokens.size() / kTokenBytes;
    // As for the double array: one pass without a branch first.
    uint64_t at_fault = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const char* token = tokens.data() + i * kTokenBytes;
        at_fault |= uint64_t{Load16(token) >= matrix.right} |
                    uint64_t{Load16(token + 2) >= matrix.left} |
                    uint64_t{Load32(token + 8) >= feature_bytes};
    }
    if (at_fault == 0) return {};
    for (uint64_t i = 0; i < count; ++i) {
        const char* token = tokens.data() + i * kTokenBytes;
        const uint16_t left_id = Load16(token);
        const uint16_t right_id = Load16(token + 2);
        const uint32_t feature = Load32(token + 8);
        if (left_id >= matrix.right || right_id >= matrix.left) {
            return "has token " + Text(i) + " with context ids " + Text(left_id) + " and " +
                   Text(right_id) + " outside the " + Text(matrix.left) + "x" + Text(matrix.right) +
                   " matrix";
        }
        if (feature >= feature_bytes) {
            return "has token " + Text(i) + " with feature offset " + Text(feature) +
                   " outside its " + Text(feature_bytes) + "-byte feature section";
        }
    }
    return {};
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A read-only mapping of an open file, released with the object.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }

    bool Map(std::FILE* file) {
        struct stat info {};
        if (::fstat(::fileno(file), &info) != 0) return false;
        size_ = static_cast<size_t>(info.st_size);
        if (size_ == 0) return true;
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
        if (data == MAP_FAILED) return false;
        data_ = data;
        return true;
    }

    std::string_view bytes() const {
        return data_ != nullptr ? std::string_view(static_cast<const char*>(data_), size_)
                                : std::string_view();
    }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

std::string CheckMecabMatrix(std::string_view bytes, MecabMatrixShape* shape) {
    if (bytes.size() < 4) return "is shorter than its 4-byte header";
    const MecabMatrixShape read{Load16(bytes.data()), Load16(bytes.data() + 2)};
    // The start and end of a sentence have context id 0 on both sides.
    if (read.left == 0 || read.right == 0) {
        return "has an empty matrix of " + Text(read.left) + "x" + Text(read.right);
    }
    const uint64_t needed = 4 + uint64_t{2} * read.left * read.right;
    if (bytes.size() != needed) {
        return "holds " + Text(bytes.size()) + " bytes, not the " + Text(needed) + " of a " +
               Text(read.left) + "x" + Text(read.right) + " matrix";
    }
    if (shape != nullptr) *shape = read;
    return {};
}

std::string CheckMecabCharProperty(std::string_view bytes) {
    if (bytes.size() < 4) return "is shorter than its 4-byte header";
    const uint32_t categories = Load32(bytes.data());
    if (categories < 1 || categories > kMaxCategories) {
        return "has " + Text(categories) + " character categories, not 1 to " +
               Text(kMaxCategories);
    }
    const uint64_t needed = 4 + kNameBytes * categories + 4 * kMapUnits;
    if (bytes.size() != needed) {
        return "holds " + Text(bytes.size()) + " bytes, not the " + Text(needed) + " of " +
               Text(categories) + " categories";
    }
    for (uint32_t i = 0; i < categories; ++i) {
        if (!HasEnd(bytes.substr(4 + kNameBytes * i, kNameBytes))) {
            return "has the name of category " + Text(i) + " without an end";
        }
    }
    const char* map = bytes.data() + 4 + kNameBytes * categories;
    const auto category_of = [map](size_t unit) {
        return Load32(map + 4 * unit) >> kDefaultCategoryShift & kDefaultCategoryMask;
    };
    // Every start reads the whole map: a pass without a branch finds the highest category, eight
    // entries at a time, and only when it is past the last is the first such unit looked for.
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(kDefaultCategoryMask));
    __m256i highest8 = _mm256_setzero_si256();
    size_t unit = 0;
    for (; unit + 8 <= kMapUnits; unit += 8) {
        const __m256i entries =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + 4 * unit));
        highest8 = _mm256_max_epu32(
            highest8, _mm256_and_si256(_mm256_srli_epi32(entries, kDefaultCategoryShift), mask));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), highest8);
    uint32_t highest = 0;
    for (const uint32_t lane : lanes) highest = std::max(highest, lane);
    for (; unit < kMapUnits; ++unit) highest = std::max(highest, category_of(unit));
    if (highest < categories) return {};
    for (unit = 0; unit < kMapUnits; ++unit) {
        const uint32_t category = category_of(unit);
        if (category >= categories) {
            char code[8];
            std::snprintf(code, sizeof code, "%04zX", unit);
            return std::string("gives U+") + code + " category " + Text(category) + " of its " +
                   Text(categories);
        }
    }
    return {};
}

std::string CheckMecabDictionary(std::string_view bytes, uint32_t type,
                                 const MecabMatrixShape& matrix) {
    if (bytes.size() < kHeaderBytes) {
        return "is shorter than its " + Text(kHeaderBytes) + "-byte header";
    }
    const auto field = [&](HeaderField place) { return Load32(bytes.data() + 4 * place); };
    const uint32_t size_from_magic = field(kMagic) ^ kDictionaryMagic;
    const uint32_t version = field(kVersion);
    const uint32_t cells_bytes = field(kCellsBytes);
    const uint32_t tokens_bytes = field(kTokensBytes);
    const uint32_t feature_bytes = field(kFeatureBytes);
    // The magic number is the file's size under a fixed mask.
    if (size_from_magic != bytes.size()) {
        return "has a magic number for " + Text(size_from_magic) + " bytes, not the " +
               Text(bytes.size()) + " there";
    }
    if (version != kDictionaryVersion) {
        return "has version " + Text(version) + ", not " + Text(kDictionaryVersion);
    }
    if (field(kType) != type) {
        return "has dictionary type " + Text(field(kType)) + ", not " + Text(type);
    }
    if (!HasEnd(bytes.substr(kHeaderFields * 4, kCharsetBytes))) {
        return "has a character set name without an end";
    }
    const uint64_t sections = uint64_t{cells_bytes} + tokens_bytes + feature_bytes;
    if (sections != bytes.size() - kHeaderBytes) {
        return "has sections of " + Text(cells_bytes) + " + " + Text(tokens_bytes) + " + " +
               Text(feature_bytes) + " bytes after its header, not the " +
               Text(bytes.size() - kHeaderBytes) + " there";
    }
    const std::string_view cells = bytes.substr(kHeaderBytes, cells_bytes);
    const std::string_view tokens = bytes.substr(kHeaderBytes + cells_bytes, tokens_bytes);
    const std::string_view features = bytes.substr(kHeaderBytes + cells_bytes + tokens_bytes);
    // Features are read as zero-ended texts from their offsets.
    if (!features.empty() && features.back() != '\0') {
        return "has a feature section that does not end in a zero byte";
    }
    if (std::string why = CheckDoubleArray(cells, tokens.size() / kTokenBytes); !why.empty()) {
        return why;
    }
    return CheckTokens(tokens, features.size(), matrix);
}

std::string CheckMecabDicrc(std::string_view text) {
    // MeCab takes a line "key = value" (the key up to its last non-space before the first '=',
    // the value from the first non-space after it), skipping empty lines and those starting
    // with ';' or '#'. A user dictionary is named by a non-empty "userdic".
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && IsSpace(key.back())) key.remove_suffix(1);
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
        if (key == "userdic" && !value.empty()) {
            return "names user dictionaries, which are not opened";
        }
    }
    return {};
}

std::string PlainMecabDicrc(std::string_view saved, std::string* why) {
    TextLines lines(saved);
    if (!lines.Fault().empty()) {
        if (why != nullptr) *why = lines.FaultReason();
        return std::string();
    }
    std::string plain;
    plain.reserve(saved.size() + 1);
    for (std::string_view line; lines.Next(line);) {
        plain += line;
        plain += '\n';
    }
    return plain;
}

std::string CheckMecabDictionaryBytes(const MecabDictionaryBytes& files) {
    // MeCab cannot work from an empty file of any of the five; an empty dicrc lacks its costs.
    const std::pair<const char*, std::string_view> named[] = {
        {kMecabDicrc, files.dicrc},
        {kMecabSystemDictionary, files.system},
        {kMecabUnknownDictionary, files.unknown},
        {kMecabMatrix, files.matrix},
        {kMecabCharProperty, files.char_property}};
    for (const auto& [name, bytes] : named) {
        if (bytes.empty()) return std::string(name) + " is empty";
    }
    std::string not_text;
    const std::string dicrc = PlainMecabDicrc(files.dicrc, &not_text);
    if (!not_text.empty()) return std::string(kMecabDicrc) + " " + not_text;
    if (dicrc.empty()) return std::string(kMecabDicrc) + " holds nothing but blank lines";
    if (std::string why = CheckMecabDicrc(dicrc); !why.empty()) {
        return std::string(kMecabDicrc) + " " + why;
    }
    MecabMatrixShape matrix;
    if (std::string why = CheckMecabMatrix(files.matrix, &matrix); !why.empty()) {
        return std::string(kMecabMatrix) + " " + why;
    }
    if (std::string why = CheckMecabCharProperty(files.char_property); !why.empty()) {
        return std::string(kMecabCharProperty) + " " + why;
    }
    if (std::string why = CheckMecabDictionary(files.system, kMecabSystemType, matrix);
        !why.empty()) {
        return std::string(kMecabSystemDictionary) + " " + why;
    }
    if (std::string why = CheckMecabDictionary(files.unknown, kMecabUnknownType, matrix);
        !why.empty()) {
        return std::string(kMecabUnknownDictionary) + " " + why;
    }
    return {};
}

bool CheckMecabDictionaryDir(const std::string& directory, std::string* refusal,
                             std::string* plain_dicrc) {
    const char* names[] = {kMecabDicrc, kMecabSystemDictionary, kMecabUnknownDictionary,
                           kMecabMatrix, kMecabCharProperty};
    MappedFile mapped[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string path = directory + "/" + names[i];
        std::string why;
        const FilePtr file = OpenResourceFile(path, kMaxMecabFileBytes, &why);
        if (!file) {
            if (why.empty()) why = ResourceRefusal(path, OpenFailureReason(path, errno));
            if (refusal != nullptr) *refusal = why;
            return false;
        }
        if (!mapped[i].Map(file.get())) {
            if (refusal != nullptr) *refusal = "resource file " + path + " cannot be mapped";
            return false;
        }
    }
    const std::string why =
        CheckMecabDictionaryBytes({mapped[0].bytes(), mapped[1].bytes(), mapped[2].bytes(),
                                   mapped[3].bytes(), mapped[4].bytes()});
    if (!why.empty()) {
        if (refusal != nullptr) *refusal = "resource file " + directory + "/" + why;
        return false;
    }
    if (plain_dicrc != nullptr) {
        const std::string_view saved = mapped[0].bytes();
        *plain_dicrc = PlainMecabDicrc(saved, nullptr);
        if (*plain_dicrc == saved) plain_dicrc->clear();
    }
    return true;
}

namespace {

// The line that says why MeCab would not load a folder the check passed: MeCab's own reason, on
// one line, naming the folder as the caller gave it.
std::string MecabOwnRefusal(const std::string& directory, const std::string& read_from,
                            const char* reason) {
    std::string why = reason == nullptr ? std::string() : std::string(reason);
    ReplaceAll(why, read_from, directory);
    for (char& c : why) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!why.empty() && why.back() == ' ') why.pop_back();
    if (why.empty()) why = "no reason given";
    return "resource folder " + directory + " is refused by MeCab: " + why;
}

// A private folder that MeCab reads in place of a dictionary folder: the plain dicrc, written
// here, and links to the dictionary's four other files, which MeCab maps while the model is made.
// Everything is removed with the object.
class MecabReadingFolder {
  public:
    MecabReadingFolder() = default;
    MecabReadingFolder(const MecabReadingFolder&) = delete;
    MecabReadingFolder& operator=(const MecabReadingFolder&) = delete;
    ~MecabReadingFolder() {
        for (const std::string& made : made_) ::unlink(made.c_str());
        if (!path_.empty()) ::rmdir(path_.c_str());
    }

    // False with where the folder was to be made and the system's reason in `why`.
    bool Make(const std::string& directory, const std::string& dicrc, std::string* why) {
        const TemporaryFolder temp = TemporaryFolderOfEnvironment();
        const auto failed = [&](const std::string& reason) {
            *why = "in " + temp.named + ": " + reason;
            return false;
        };
        std::error_code error;
        const std::filesystem::path source = std::filesystem::absolute(directory, error);
        if (error) return failed(error.message());
        std::string pattern = (std::filesystem::path(temp.path) / "kelpie-mecab.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return failed(std::strerror(errno));
        path_ = pattern;
        if (!WriteDicrc(dicrc)) return failed(std::strerror(errno));
        for (const char* name :
             {kMecabSystemDictionary, kMecabUnknownDictionary, kMecabMatrix, kMecabCharProperty}) {
            const std::string link = path_ + "/" + name;
            if (::symlink((source / name).c_str(), link.c_str()) != 0) {
                return failed(std::strerror(errno));
            }
            made_.push_back(link);
        }
        return true;
    }

    const std::string& path() const { return path_; }

  private:
    // The temporary folder as the environment names it, in the order of the C++ library's
    // temp_directory_path, and how a message names it: "TMPDIR's folder /x", or "the temporary
    // folder /tmp" when no variable names one.
    struct TemporaryFolder {
        std::string path;
        std::string named;
    };
    static TemporaryFolder TemporaryFolderOfEnvironment() {
        for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                return {value, std::string(variable) + "'s folder " + value};
            }
        }
        return {"/tmp", "the temporary folder /tmp"};
    }

    bool WriteDicrc(const std::string& dicrc) {
        const std::string file = path_ + "/" + kMecabDicrc;
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        made_.push_back(file);
        size_t done = 0;
        while (done < dicrc.size()) {
            const ssize_t wrote = ::write(fd, dicrc.data() + done, dicrc.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                const int failure = wrote < 0 ? errno : EIO;
                ::close(fd);
                errno = failure;
                return false;
            }
            done += static_cast<size_t>(wrote);
        }
        return ::close(fd) == 0;
    }

    std::string path_;
    std::vector<std::string> made_;
};

}  // namespace

MeCab::Model* CreateCheckedMecabModel(const std::string& directory, std::string* refusal) {
    std::string why;
    std::string plain_dicrc;
    if (!CheckMecabDictionaryDir(directory, &why, &plain_dicrc)) {
        if (refusal != nullptr) *refusal = why;
        return nullptr;
    }
    MecabReadingFolder copy;
    std::string folder = directory;
    if (!plain_dicrc.empty()) {
        if (!copy.Make(directory, plain_dicrc, &why)) {
            const std::string unread =
                "is saved with a byte-order mark, CR line ends or blank lines, which MeCab does "
                "not read, and its plain copy could not be made ";
            if (refusal != nullptr) {
                *refusal = ResourceRefusal(directory + "/" + kMecabDicrc, unread + why);
            }
            return nullptr;
        }
        folder = copy.path();
    }
    // The dicrc as the resource file too, so that MeCab reads no user file and nothing from the
    // environment; and no user dictionary, whose file would go unchecked.
    std::vector<std::string> arguments = {
        "mecab", "-d", folder, "-r", folder + "/" + kMecabDicrc, "--userdic="};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    MeCab::Model* model = MeCab::createModel(static_cast<int>(argv.size()), argv.data());
    if (model == nullptr && refusal != nullptr) {
        *refusal = MecabOwnRefusal(directory, folder, MeCab::getLastError());
    }
    return model;
}
