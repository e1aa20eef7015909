/*
 * Loads, queries, decodes with and builds CRF models. At run time LoadModel checks an image's
 * header and points into its tables, Match turns a feature key into a weight row, and the decoder
 * adds a scorer's local scores to transition weights to find the best paths through a Lattice. The
 * builder reads template index, weights and features, in that order, into owned tables and writes
 * the layout LoadModel reads. In both, feature id 0 means no feature, and single UTF-16 units go
 * through a direct table while longer keys go through the trie.
 */
#include "externals/vived_eviv/src/crf_model.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <utility>

#include "common/messages.h"
#include "externals/vived_eviv/src/byte_read.h"
#include "externals/vived_eviv/src/encode_converter.h"

namespace vex_crf {

namespace {

// Decimal numbers as the C library reads them in the "C" locale, whatever the host has set.
bool ParseDouble(const char* text, double& value, const char** end) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* stop = nullptr;
    value = strtod_l(text, &stop, c_locale);
    if (end != nullptr) *end = stop;
    return stop != text;
}

// Leading blanks are skipped, as strtol does, so a second call from `end` reads the next number:
// "12 7" gives 12, then 7.
bool ParseInt(const char* text, long& value, const char** end) {
    char* stop = nullptr;
    value = std::strtol(text, &stop, 10);
    if (end != nullptr) *end = stop;
    return stop != text;
}

bool WriteAll(FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// A text input of the builder, whole, through the checked open; the stream fails when the file
// cannot be read.
std::istringstream ReadSource(const char* path) {
    std::istringstream in;
    std::optional<std::string> bytes = ws::ReadSegmenterFile(path, ws::kMaxCrfSourceBytes);
    if (bytes)
        in.str(std::move(*bytes));
    else
        in.setstate(std::ios_base::failbit);
    return in;
}

}  // namespace

// A row holds contextCount groups of tagCount floats: with 4 tags, slot 2 and tag 1 is float 9, at
// byte 36. An unmatched feature has a null row and weighs 0, so callers can add it without a test.
double MatchResult::Weight(int slot, int tag) const {
    if (row == nullptr || slot < 0 || slot >= contextCount || tag < 0 || tag >= tagCount) return 0;
    return ws::ReadAt<float>(row + 4 * (size_t(slot) * size_t(tagCount) + size_t(tag)));
}

// ---------------------------------------------------------------------------------------------
// Lattice and decoding

int Lattice::InitLattice(int positions, int tags) {
    if (positions <= 0 || tags <= 0) return -1;
    const int64_t needed = int64_t(positions) * tags;
    // The product is taken in 64 bits; this bound keeps it, with the 1024 spare nodes, inside an
    // int.
    if (needed > int64_t(1) << 28) return -1;
    LatticeNode blank;
    // Nodes are reused between calls and grow only when too few. After a failed allocation the
    // capacity is 0, so that a later call allocates again.
    if (needed > nodeCapacity) {
        try {
            nodes.assign(size_t(needed) + 1024, blank);
        } catch (const std::exception&) {
            nodes.clear();
            nodeCapacity = 0;
            return -1;
        }
        nodeCapacity = int(needed) + 1024;
    }
    for (int64_t i = 0; i < needed; ++i) {
        nodes[size_t(i)] = blank;
        // Nodes lie position by position, one for each tag: with 4 tags, index 6 is position 1,
        // tag 2.
        nodes[size_t(i)].tag = int16_t(i % tags);
    }
    tagCount = tags;
    positionCount = positions;
    lastScoredPosition = -1;
    return 0;
}

// Viterbi search: each node gets the best sum of any path ending in it and, in prev, its
// predecessor on that path, which can be followed back from the last position. Positions are
// scored in ascending order, as a scorer with a sliding window needs.
int LatticeViterbiDecoder::Decode(Lattice& lattice, Input* input, const CrfModel& model) {
    const int n = lattice.tagCount;
    model.GetLocalScore(input, 0, lattice.Node(0, 0), n);
    for (int j = 0; j < n; ++j) {
        LatticeNode* node = lattice.Node(0, j);
        node->score = node->localScore;
        node->prev = nullptr;
    }
    for (int i = 1; i < lattice.positionCount; ++i) {
        model.GetLocalScore(input, i, lattice.Node(i, 0), n);
        for (int j = 0; j < n; ++j) {
            LatticeNode* node = lattice.Node(i, j);
            double best = -1e60;
            LatticeNode* bestPrev = nullptr;
            for (int k = 0; k < n; ++k) {
                LatticeNode* prev = lattice.Node(i - 1, k);
                const double value = model.GetTransitionProb(prev->tag, node->tag) + prev->score;
                // The strict comparison keeps the predecessor with the lower index on a tie.
                if (value > best) {
                    best = value;
                    bestPrev = prev;
                }
            }
            node->prev = bestPrev;
            node->score = best + node->localScore;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CrfModel: run time

CrfModel::CrfModel() : singleUnitIds_(65536, 0) {}

CrfModel::~CrfModel() { ClearData(); }

// Drops the owned tables together with the pointers that may lead into them. featureCount_
// restarts at 1 because id 0 stands for no feature. The scorer and the tag ids stay.
void CrfModel::ClearData() {
    ownedWeights_.clear();
    ownedTransitions_.clear();
    ownedTemplateIndex_.clear();
    weights_ = nullptr;
    transitions_ = nullptr;
    templateIndex_ = nullptr;
    ownsData_ = false;
    rowCapacity_ = 0;
    featureCount_ = 1;
    maxFeatureLength_ = 0;
    contextCount_ = 0;
    tagCount_ = 0;
    templateIndexLength_ = 0;
    std::fill(singleUnitIds_.begin(), singleUnitIds_.end(), 0);
    featureTrie_.clear();
}

// Loads the file in place, so mapping_ must stay for as long as the model is used. mapped_ is set
// before anything can fail; from then on Add and AddSingle store nothing and return 0.
int CrfModel::LoadModel(const char* path) {
    mapped_ = true;
    try {
        const auto* image = static_cast<const char*>(mapping_.MapFile(path, ws::kMaxCrfModelBytes));
        if (image == nullptr) return -1;
        const int result = LoadModel(image, mapping_.Length());
        if (result != 0) ws::RefuseContent(path, failure_.at, failure_.what);
        return result;
    } catch (const std::exception&) {
        return -1;
    }
}

// After the reserved block and six int32 fields the image holds template index, transitions,
// single-unit ids, weights and trie. The image must outlive the model, since weights and
// transitions are read where they lie. Returns -1 for a refused header or size, -5 when the trie
// does not load.
int CrfModel::LoadModel(const char* image, size_t length) {
    if (image == nullptr || length < kReservedBytes + kHeaderBytes) {
        failure_ = {0, "the header needs " + std::to_string(kReservedBytes + kHeaderBytes) +
                           " bytes, " + std::to_string(image == nullptr ? 0 : length) + " remain"};
        return -1;
    }
    const char* header = image + kReservedBytes;
    const int32_t rows = ws::ReadAt<int32_t>(header);
    const int32_t features = ws::ReadAt<int32_t>(header + 4);
    const int32_t maxLength = ws::ReadAt<int32_t>(header + 8);
    const int32_t contexts = ws::ReadAt<int32_t>(header + 12);
    const int32_t tags = ws::ReadAt<int32_t>(header + 16);
    const int32_t templates = ws::ReadAt<int32_t>(header + 20);
    // Only what the scorer can use: four tags or more, five context slots, a template index of
    // ten slots or more, and every feature id with a row.
    const auto refuse = [this](size_t field, const std::string& what) {
        failure_ = {kReservedBytes + field, what};
        return -1;
    };
    if (tags < kMinTags || tags > 65536) {
        return refuse(16, "it has " + std::to_string(tags) + " tags, not " +
                              std::to_string(kMinTags) + " to 65536");
    }
    if (contexts != kContextCount) {
        return refuse(12, "it has " + std::to_string(contexts) + " context slots, not " +
                              std::to_string(kContextCount));
    }
    if (templates < kTemplateSlotsRead) {
        return refuse(20, "it has a template index of " + std::to_string(templates) +
                              " slots, fewer than " + std::to_string(kTemplateSlotsRead));
    }
    // Match accepts ids below the feature count, so a count no larger than the rows keeps its
    // results inside the weights.
    if (features < 1 || rows <= 0 || features > rows) {
        return refuse(0, "it has " + std::to_string(features) + " features for " +
                             std::to_string(rows) + " weight rows");
    }
    const uint64_t available = length - kReservedBytes - kHeaderBytes;
    const uint64_t fixed =
        uint64_t(templates) + 4 * uint64_t(tags) * uint64_t(tags) + kSingleUnitBytes;
    const uint64_t weightBytes = 4 * uint64_t(rows) * uint64_t(contexts) * uint64_t(tags);
    // The first test must come first, or available - fixed could wrap. The limits on tags and
    // contexts above keep both sums within 64 bits.
    if (fixed > available || weightBytes > available - fixed) {
        return refuse(kHeaderBytes, "the tables and weights after the header need " +
                                        std::to_string(fixed + weightBytes) + " bytes, " +
                                        std::to_string(available) + " remain");
    }
    // GrowRows takes an empty ownedWeights_ beside a non-null weights_ as the sign of a borrowed
    // array.
    if (!ownedWeights_.empty()) ownedWeights_.clear();
    ownedTransitions_.clear();
    ownedTemplateIndex_.clear();
    ownsData_ = false;
    const char* at = header + kHeaderBytes;
    templateIndex_ = reinterpret_cast<const uint8_t*>(at);
    at += templates;
    transitions_ = at;
    at += 4 * size_t(tags) * size_t(tags);
    const char* singleUnits = at;
    at += kSingleUnitBytes;
    weights_ = at;
    at += weightBytes;
    rowCapacity_ = rows;
    featureCount_ = features;
    maxFeatureLength_ = maxLength;
    contextCount_ = contexts;
    tagCount_ = tags;
    templateIndexLength_ = templates;
    if (featureTrie_.load(at, size_t(image + length - at)) == nullptr) {
        failure_ = featureTrie_.loadFailure();
        // The trie counts from its own start, so the offset is moved to the image's: byte 12 of a
        // trie at byte 1000 becomes 1012.
        failure_.at += size_t(at - image);
        failure_.what = "in the feature trie, " + failure_.what;
        return -5;
    }
    // The one table that is copied, once the rest has loaded.
    std::memcpy(singleUnitIds_.data(), singleUnits, kSingleUnitBytes);
    return 0;
}

// The argument is the list itself, such as "B:0;E:1", not a path. Items that do not split into two
// parts are skipped, and a name given twice keeps its last id.
int CrfModel::LoadTagIdFile(const std::string& specification) {
    std::vector<std::string> items;
    std::vector<std::string> parts;
    ws::Utility::splitLine(specification, ";", items);
    for (const std::string& item : items) {
        ws::Utility::splitLine(item, ":", parts);
        if (parts.size() == 2)
            tagIds_[parts[0]] = uint16_t(std::strtol(parts[1].c_str(), nullptr, 10));
    }
    return 0;
}

// `length` counts bytes: 2 is a single UTF-16 unit, found by index, and other lengths go to the
// trie. The row points into weights_, so a result must not be kept across a call that can move or
// replace the weights.
MatchResult CrfModel::Match(const char* key, int length) const {
    MatchResult result;
    result.contextCount = contextCount_;
    result.tagCount = tagCount_;
    int32_t id = 0;
    if (length == 2) {
        uint16_t unit;
        std::memcpy(&unit, key, 2);
        id = singleUnitIds_[unit];
    } else {
        id = featureTrie_.match(key, length);
    }
    if (id > 0 && id < featureCount_ && weights_ != nullptr) {
        result.row = weights_ + 4 * size_t(id) * size_t(contextCount_) * size_t(tagCount_);
    }
    return result;
}

// Rows are the previous tag, columns the next: with 4 tags, 1 to 2 is float 6, at byte 24. A tag
// outside the table adds 0 to the path.
double CrfModel::GetTransitionProb(int previous, int next) const {
    if (transitions_ == nullptr || previous < 0 || next < 0 || previous >= tagCount_ ||
        next >= tagCount_) {
        return 0;
    }
    return ws::ReadAt<float>(transitions_ +
                             4 * (size_t(previous) * size_t(tagCount_) + size_t(next)));
}

int CrfModel::GetLocalScore(Input* input, int position, LatticeNode* nodes, int tagCount) const {
    if (scorer_ == nullptr) return -1;
    return scorer_->GetLocalFeaturesScore(input, position, nodes, tagCount, this);
}

// ---------------------------------------------------------------------------------------------
// CrfModel: builder

int CrfModel::BuildModel(const char* weightPath, const char* featurePath, const char* templatePath,
                         const char* modelPath) {
    PrintOut(std::string("Load template file: ") + templatePath + "\n");
    // Comes before the features: the index length names their transition line, and its slots
    // decide where each feature's weights go.
    int result = LoadTemplateIndex(templatePath);
    if (result < 0) {
        PrintErr(std::string("Load template file ") + templatePath + " fail\n");
        return result;
    }
    PrintOut(std::string("Load alpha file: ") + weightPath + "\n");
    std::vector<double> weights;
    if (LoadAlphaFromText(weightPath, weights) < 0) return -1;
    PrintOut(std::string("Load feature file: ") + featurePath + "\n");
    result = LoadFeatureFromText(featurePath, weights);
    if (result < 0) {
        PrintErr(std::string("Load feature file ") + featurePath + " fail\n");
        return result;
    }
    PrintOut(std::string("Write model to: ") + modelPath + "\n");
    result = WriteModel(modelPath);
    if (result < 0) PrintErr("Write model fail\n");
    return result;
}

// The first line gives the number of templates, the others "id slot". An id no line names keeps
// slot 0, a repeated one its last slot; one bad line, even a blank one, ends the load with -2.
int CrfModel::LoadTemplateIndex(const char* path) {
    std::istringstream in = ReadSource(path);
    if (!in) return -1;
    std::string line;
    long length = 0;
    if (!std::getline(in, line) || !ParseInt(line.c_str(), length, nullptr) || length <= 0 ||
        length > 255 * 255) {
        return -2;
    }
    ownedTemplateIndex_.assign(size_t(length), 0);
    while (std::getline(in, line)) {
        long id = 0;
        long slot = 0;
        const char* end = nullptr;
        // Ids index the template array and slots are stored in one byte: both are checked.
        if (!ParseInt(line.c_str(), id, &end) || !ParseInt(end, slot, nullptr) || id < 0 ||
            id >= length || slot < 0 || slot > 255) {
            return -2;
        }
        ownedTemplateIndex_[size_t(id)] = uint8_t(slot);
    }
    templateIndex_ = ownedTemplateIndex_.data();
    templateIndexLength_ = int32_t(length);
    ownsData_ = true;
    return 0;
}

int CrfModel::LoadAlphaFromText(const char* path, std::vector<double>& weights) {
    std::istringstream in = ReadSource(path);
    if (!in) return -1;
    std::string line;
    int count = 0;
    // A weight's number is its line, counted from 0. The count therefore also rises on a line that
    // does not parse, or the later weights would shift.
    for (; std::getline(in, line); ++count) {
        if (size_t(count) >= weights.size()) weights.resize(size_t(count) + 100, 0.0);
        double value = 0;
        if (!ParseDouble(line.c_str(), value, nullptr)) {
            PrintErr("Warning: " + line + " \n");
            continue;
        }
        weights[size_t(count)] = value;
    }
    weights.resize(size_t(count));
    return count;
}

// Makes room for row `id` in steps of kRowGrowth. New rows are zero, so that context slots no
// feature line fills weigh nothing.
void CrfModel::GrowRows(int32_t id) {
    const size_t rowSize = size_t(contextCount_) * size_t(tagCount_);
    while (id >= rowCapacity_) {
        // A borrowed array is taken over by copying it.
        if (ownedWeights_.empty() && weights_ != nullptr && rowCapacity_ > 0) {
            ownedWeights_.resize(size_t(rowCapacity_) * rowSize);
            std::memcpy(ownedWeights_.data(), weights_, ownedWeights_.size() * 4);
        }
        rowCapacity_ += kRowGrowth;
        ownedWeights_.resize(size_t(rowCapacity_) * rowSize, 0.0f);
        // resize can move the array, so the pointer is taken again after it.
        weights_ = reinterpret_cast<const char*>(ownedWeights_.data());
    }
}

// Fills one context slot of the row and leaves the others: with 4 tags, column 8 and number 16,
// weights 16 to 19 go to floats 8 to 11. The caller must have checked that these weights exist and
// that the column fits the row.
int CrfModel::StoreWeights(int32_t id, int column, const std::vector<double>& weights, int number) {
    GrowRows(id);
    const size_t rowSize = size_t(contextCount_) * size_t(tagCount_);
    float* row = ownedWeights_.data() + size_t(id) * rowSize;
    for (int t = 0; t < tagCount_; ++t)
        row[size_t(column) + size_t(t)] = float(weights[size_t(number) + size_t(t)]);
    return id;
}

// A key already in the trie keeps its id, so one text under several templates shares a row, each
// template filling its own columns. New ids come from the counter AddSingle also uses, so trie
// keys and single units never share a row.
int CrfModel::Add(const char* key, int length, int column, const std::vector<double>& weights,
                  int number) {
    if (mapped_) return 0;
    int32_t id = featureTrie_.match(key, length);
    if (id == 0) {
        if (featureTrie_.left().cellCount() == 0) featureTrie_.init();
        id = featureCount_++;
        featureTrie_.add(key, length, id);
    }
    maxFeatureLength_ = std::max(maxFeatureLength_, int32_t(length));
    return StoreWeights(id, column, weights, number);
}

// The id goes into the direct table, where Match looks for 2-byte keys.
int CrfModel::AddSingle(uint16_t unit, int column, const std::vector<double>& weights, int number) {
    if (mapped_) return 0;
    int32_t id = singleUnitIds_[unit];
    if (id == 0) {
        id = featureCount_++;
        singleUnitIds_[unit] = id;
    }
    return StoreWeights(id, column, weights, number);
}

// The first line is "contexts tags", the others a weight number and a feature. With 4 tags and 10
// templates, "0 10" copies weights 0 to 15 into the transitions, and "16 3:ab" puts weights 16 to
// 19 in the row of "ab", at template 3's slot. Lines that do not parse are reported and skipped; a
// weight number or template out of range ends the load with -2.
int CrfModel::LoadFeatureFromText(const char* path, const std::vector<double>& weights) {
    if (weights.empty()) {
        PrintErr("Please load alpha file first\n");
        return -1;
    }
    std::istringstream in = ReadSource(path);
    if (!in) return -1;
    std::string line;
    long contexts = 0;
    long tags = 0;
    if (!std::getline(in, line)) return -2;
    const char* end = nullptr;
    if (!ParseInt(line.c_str(), contexts, &end) || !ParseInt(end, tags, nullptr) || contexts <= 0 ||
        tags <= 0 || contexts > 255 || tags > 255) {
        PrintErr("read context and tag info error\n");
        return -2;
    }
    contextCount_ = int32_t(contexts);
    tagCount_ = int32_t(tags);
    ownedTransitions_.assign(size_t(tags) * size_t(tags), 0.0f);
    transitions_ = reinterpret_cast<const char*>(ownedTransitions_.data());
    const std::string transitionSpec = std::to_string(templateIndexLength_);
    // The weights a line names must exist: T for a feature, T x T for the transitions.
    auto fits = [&weights](long number, size_t count) {
        return number >= 0 && uint64_t(number) + count <= weights.size();
    };
    while (std::getline(in, line)) {
        long number = 0;
        const char* rest = nullptr;
        if (!ParseInt(line.c_str(), number, &rest) || *rest != ' ' ||
            rest[std::strspn(rest, " ")] == '\0') {
            PrintErr("Warning: " + line + " \n");
            continue;
        }
        const std::string spec = rest + std::strspn(rest, " ");
        // The first colon ends the template id, so the text may hold colons itself: "3::" has the
        // text ":".
        const size_t colon = spec.find(':');
        if (colon == std::string::npos) {
            if (spec != transitionSpec) {
                PrintErr("Invalid feature: " + spec + "\n");
                continue;
            }
            if (!fits(number, size_t(tags) * size_t(tags))) {
                PrintErr("Invalid weight number: " + line + "\n");
                return -2;
            }
            for (size_t i = 0; i < ownedTransitions_.size(); ++i) {
                ownedTransitions_[i] = float(weights[size_t(number) + i]);
            }
            continue;
        }
        long templateId = 0;
        const char* afterId = nullptr;
        if (!ParseInt(spec.c_str(), templateId, &afterId)) {
            PrintErr("Invalid template id for " + line + "\n");
            continue;
        }
        // The slot must be below the context count, or the column made from it would run past the
        // row.
        if (templateId < 0 || templateId >= templateIndexLength_ || templateIndex_ == nullptr ||
            templateIndex_[templateId] >= contexts) {
            PrintErr("Invalid template id for " + line + "\n");
            return -2;
        }
        if (!fits(number, size_t(tags))) {
            PrintErr("Invalid weight number: " + line + "\n");
            return -2;
        }
        const int column = int(templateIndex_[templateId]) * int(tags);
        const std::string text = spec.substr(colon + 1);
        uint16_t units[1024];
        const int count =
            ws::EncodeConverter::utf8ToUtf16(text.data(), int(text.size()), units, 1024);
        if (count > 1) {
            const auto* key = reinterpret_cast<const char*>(units);
            Add(key, 2 * count, column, weights, int(number));
            // Add does not pass on the trie's own result, so looking the key up again is what
            // shows that it went in.
            if (Match(key, 2 * count).row == nullptr) {
                PrintErr("Insertion failed: " + line + "\n");
                return -1;
            }
        } else if (count == 1) {
            // Match never looks in the trie for a 2-byte key, so a single unit stored there would
            // not be found.
            AddSingle(units[0], column, weights, int(number));
        } else {
            PrintErr("encode convert fail for " + line + "\n");
        }
    }
    return 0;
}

// The order is the one LoadModel reads. The first field is the row capacity, not the feature
// count, since spare rows are written too.
int CrfModel::WriteHeader(FILE* file) {
    const int32_t fields[6] = {rowCapacity_,  featureCount_, maxFeatureLength_,
                               contextCount_, tagCount_,     templateIndexLength_};
    for (int32_t field : fields) {
        if (std::fwrite(&field, 4, 1, file) != 1) return -1;
    }
    return 0;
}

// Writes the parts in the order in which LoadModel walks them, so the two must change together.
int CrfModel::WriteModel(FILE* file) {
    // The reserved block is zeros, so that one input always gives one file.
    const std::vector<char> reserved(kReservedBytes, 0);
    if (!WriteAll(file, reserved.data(), reserved.size()) || WriteHeader(file) != 0) return -1;
    const size_t weightBytes = 4 * size_t(rowCapacity_) * size_t(contextCount_) * size_t(tagCount_);
    // Zeros hold the place of missing transitions, because the loader derives the offsets of later
    // tables from the header alone.
    const std::vector<float> noTransitions(size_t(tagCount_) * size_t(tagCount_), 0.0f);
    const char* transitions = transitions_ != nullptr
                                  ? transitions_
                                  : reinterpret_cast<const char*>(noTransitions.data());
    if (!WriteAll(file, templateIndex_, size_t(templateIndexLength_)) ||
        !WriteAll(file, transitions, 4 * size_t(tagCount_) * size_t(tagCount_)) ||
        !WriteAll(file, singleUnitIds_.data(), kSingleUnitBytes) ||
        !WriteAll(file, weights_, weightBytes)) {
        return -1;
    }
    if (featureTrie_.left().cellCount() == 0) featureTrie_.init();
    return featureTrie_.write(file) ? 0 : -1;
}

// Opening empties an existing file, and a failed write leaves a partial one. The result of fclose
// counts, as buffered bytes may only be written then.
int CrfModel::WriteModel(const char* path) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return -1;
    int result = WriteModel(file);
    if (std::fclose(file) != 0) result = -1;
    return result;
}

}  // namespace vex_crf
