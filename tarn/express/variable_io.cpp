// Model files as expression graphs: every op of a net rebuilt as an expression, and the graph
// behind a list of variables written back as a net, one op per expression.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "tarn/core/file_loader.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/express/expr.h"
#include "tarn/express/net_buffer.h"
#include "tarn/schema/format.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {
namespace {

// Dims whose element count would pass 2 GiB of floats are not a model of this engine: refusing
// them keeps a corrupted file from asking for a huge allocation or overflowing the count.
bool dimsFit(const std::vector<int>& dims) {
    // The running count is 64-bit and is checked after each factor, so it is below 2^28 before a
    // multiplication by an extent below 2^31 and the product cannot overflow. The limit is
    // 268435455 elements; {1, 3, 224, 224} gives 150528 and passes.
    int64_t count = 1;
    for (int extent : dims) {
        // A negative extent, one not known yet, counts as 1 and so never makes the dims too large.
        // A zero extent brings the count to 0, and whatever follows it then passes.
        count *= extent < 0 ? 1 : extent;
        if (count > std::numeric_limits<int32_t>::max() / 8) return false;
    }
    return true;
}

// Only ops carrying an InputParam or a Blob have dims of their own to check here; the others pass
// unconditionally.
bool dataOpFits(const OpT& op) {
    if (const InputParamT* input = op.param.AsInputParam()) return dimsFit(input->dims);
    if (const BlobT* blob = op.param.AsBlob()) return dimsFit(blob->dims);
    return true;
}

}  // namespace

// The result is true only when `aligned` holds a complete verified copy. On false it may already
// have been filled, so callers must go by the return value and not by the storage.
bool copyVerifiedNet(const uint8_t* buffer, std::size_t length, AutoStorage& aligned) {
    // The verifier needs the buffer aligned as the builder left it.
    if (buffer == nullptr || length <= 4 || !aligned.reset(length)) return false;
    std::memcpy(aligned.get(), buffer, length);
    // A flatbuffer starts with the 32-bit offset of its root table, which is why buffers of 4
    // bytes or fewer were turned away before this read. The offset must land inside the buffer
    // before the full verifier is run.
    const int32_t root = flatbuffers::ReadScalar<int32_t>(aligned.get());
    return root > 0 && static_cast<std::size_t>(root) <= length - 1 &&
           verifyNetBuffer(aligned.get(), length);
}

// Ops are rebuilt in file order, and each input is looked up among tensors that earlier ops
// defined, so the op list must put producers before their consumers. The result follows that order
// too: op by op, then output by output.
std::vector<VARP> Variable::load(const uint8_t* buffer, std::size_t length) {
    AutoStorage aligned;
    if (!copyVerifiedNet(buffer, length, aligned)) {
        TARN_PRINT("Invalidate buffer to create variable\n");
        return {};
    }
    std::unique_ptr<NetT> net(GetNet(aligned.get())->UnPack());
    if (net->oplists.empty()) {
        TARN_PRINT("Invalid net\n");
        return {};
    }
    const int names = static_cast<int>(net->tensorName.size());
    std::vector<VARP> result;
    // This is only a capacity hint. The tensor number comes from the file, so it is used only
    // below 2^20; otherwise nothing is reserved and the vector grows as needed.
    result.reserve(
        names > 0
            ? names
            : (net->tensorNumber > 0 && net->tensorNumber < (1 << 20) ? net->tensorNumber : 0));
    // Maps a tensor index of the net to the variable that produces it, and is how later ops find
    // their inputs.
    std::map<int, VARP> defined;
    for (const auto& op : net->oplists) {
        std::vector<VARP> inputs;
        for (int index : op->inputIndexes) {
            auto found = defined.find(index);
            if (found == defined.end()) {
                TARN_PRINT("Can't find variable for %s, the graph is error\n", op->name.c_str());
                break;
            }
            inputs.push_back(found->second);
        }
        if (!dataOpFits(*op)) {
            TARN_PRINT("Data of %s is too large\n", op->name.c_str());
            continue;
        }
        EXPRP expr = Expr::create(op.get(), inputs, static_cast<int>(op->outputIndexes.size()));
        // A constant whose values do not fill its dims makes no expression: its tensors stay
        // undefined and their users are told so.
        if (expr == nullptr) continue;
        expr->setName(op->name);
        for (size_t j = 0; j < op->outputIndexes.size(); ++j) {
            const int index = op->outputIndexes[j];
            // The first op to define an index keeps it; a later output with the same index makes
            // no variable and does not appear in the result.
            if (defined.count(index) != 0) continue;
            VARP v = Variable::create(expr, static_cast<int>(j));
            if (v == nullptr) continue;
            // Indexes outside the name table are still defined and usable as inputs, they just get
            // no name from the net.
            if (index >= 0 && index < names) v->setName(net->tensorName[index]);
            defined[index] = v;
            result.push_back(v);
        }
    }
    return result;
}

std::vector<VARP> Variable::load(const char* fileName) {
    FileLoader loader(fileName);
    if (!loader.valid()) {
        TARN_PRINT("Error for open %s\n", fileName == nullptr ? "(null)" : fileName);
        return {};
    }
    // A read error has printed its line; partial bytes are not a model.
    AutoStorage storage;
    if (!loader.read() || !loader.merge(storage) || storage.empty()) return {};
    // The buffer overload makes its own aligned copy, so `storage` only has to live until this
    // call returns.
    return load(storage.get(), static_cast<std::size_t>(storage.size()));
}

namespace {

// When several variables share a name, the one latest in the list replaces the others, so the map
// can be smaller than the list.
std::map<std::string, VARP> byName(const std::vector<VARP>& variables) {
    std::map<std::string, VARP> map;
    for (const VARP& v : variables) map[v->name()] = v;
    return map;
}

}  // namespace

std::map<std::string, VARP> Variable::loadMap(const uint8_t* buffer, std::size_t length) {
    return byName(load(buffer, length));
}

std::map<std::string, VARP> Variable::loadMap(const char* fileName) {
    return byName(load(fileName));
}

// The two maps are filled by independent tests, so a variable can land in both: an input that
// nothing consumes is also an output. Keys are the variables' current names, which may differ from
// the keys of the map passed in.
std::pair<std::map<std::string, VARP>, std::map<std::string, VARP>> Variable::getInputAndOutput(
    const std::map<std::string, VARP>& allVariable) {
    std::pair<std::map<std::string, VARP>, std::map<std::string, VARP>> result;
    for (const auto& entry : allVariable) {
        const VARP& v = entry.second;
        const EXPRP& expr = v->mFrom;
        // Data expressions have no op; the input type then tells real inputs from constants and
        // trainable parameters, which are left out.
        if (expr->get() == nullptr && expr->inputType() == VARP::INPUT) {
            result.first[v->name()] = v;
        }
        if (v->linkNumber() == 0) result.second[v->name()] = v;
    }
    return result;
}

// The sequence follows the map's key order, which is alphabetical and not the order of execution.
std::vector<VARP> Variable::mapToSequence(const std::map<std::string, VARP>& source) {
    std::vector<VARP> result;
    result.reserve(source.size());
    for (const auto& entry : source) result.push_back(entry.second);
    return result;
}

namespace {

// The Blob of a constant or trainable data expression; values only when there are contents.
std::unique_ptr<BlobT> blobOf(const Variable::Info& info, const void* data) {
    auto blob = std::make_unique<BlobT>();
    blob->dataFormat = toTensorLayout(info.layout);
    blob->dims = info.dims;
    blob->dataType = DataType_Float32;
    // An unknown or negative element count becomes 0, so the blob keeps its dims but gets no
    // values.
    const size_t count = info.elementCount > 0 ? static_cast<size_t>(info.elementCount) : 0;
    const halide_type_t type = info.elementType;
    auto copy = [&](auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        if (data == nullptr) return;
        const T* begin = static_cast<const T*>(data);
        values.assign(begin, begin + count);
    };
    if (type.code == halide_type_float) {
        // Values of any float width are stored as 32-bit floats read from the data.
        copy(blob->float32s);
    } else if (type.code == halide_type_int && type.bits == 32) {
        blob->dataType = DataType_Int32;
        copy(blob->int32s);
    } else if (type.code == halide_type_int && type.bits == 8) {
        blob->dataType = DataType_Int8;
        copy(blob->int8s);
    } else if (type.code == halide_type_uint && type.bits == 8) {
        blob->dataType = DataType_UInt8;
        copy(blob->uint8s);
    }
    return blob;
}

}  // namespace

void Variable::save(const std::vector<VARP>& vars, NetT* dest) {
    const std::vector<EXPRP> order = getExecuteOrder(vars);
    // Each expression owns a run of consecutive tensor indexes, one per output. With output counts
    // 1, 2 and 1 the runs start at 0, 1 and 3 and the total is 4; an input taken from the second
    // output of the second expression is then index 1 + 1 = 2.
    std::map<const Expr*, int> firstIndex;
    int total = 0;
    for (const EXPRP& expr : order) {
        firstIndex[expr.get()] = total;
        total += expr->outputSize();
    }
    dest->tensorName.resize(total);
    for (size_t i = 0; i < order.size(); ++i) {
        const EXPRP& expr = order[i];
        std::unique_ptr<OpT> op;
        if (expr->get() != nullptr) {
            op.reset(expr->get()->UnPack());
        } else {
            op = std::make_unique<OpT>();
            const Variable::Info& info = expr->inside()->outputInfos[0];
            Tensor* tensor = expr->inside()->outputTensors[0];
            const void* data = tensor->buffer().host;
            // Without a host pointer, or with a device id set, the tensor's host memory cannot be
            // used as the contents, so they are read through a variable on the expression.
            if (data == nullptr || tensor->deviceId() != 0) {
                data = Variable::create(expr, 0)->readInternal(false);
            }
            if (expr->inputType() == VARP::INPUT) {
                op->type = OpType_Input;
                InputParamT param;
                param.dims = info.dims;
                param.dataType = toDataType(info.elementType);
                param.dataFormat = toTensorLayout(info.layout);
                op->param.Set(std::move(param));
            } else {
                op->type =
                    expr->inputType() == VARP::TRAINABLE ? OpType_TrainableParam : OpType_Const;
                // The type must be set along with the raw pointer: the union takes ownership of
                // the released blob and uses the type to know how to pack and delete it.
                op->param.type = OpParameter_Blob;
                op->param.value = blobOf(info, data).release();
            }
        }
        op->name = expr->name();
        // An op unpacked from an expression can carry indexes from the net it came from; they mean
        // nothing in the new numbering and are rebuilt from `firstIndex`.
        op->inputIndexes.clear();
        for (const VARP& input : expr->inputs()) {
            op->inputIndexes.push_back(firstIndex[input->mFrom.get()] + input->mFromIndex);
        }
        // An unnamed op is called after its type and its position counted from 1, so the third op
        // in order gets the suffix 3. This has to be settled before the last loop, which derives
        // tensor names from op names.
        if (op->name.empty()) {
            op->name = std::string(opTypeName(op->type)) + std::to_string(i + 1);
        }
        op->outputIndexes.clear();
        const int first = firstIndex[expr.get()];
        for (int j = 0; j < expr->outputSize(); ++j) {
            op->outputIndexes.push_back(first + j);
            dest->tensorName[first + j] = expr->outputName()[j];
        }
        dest->oplists.emplace_back(std::move(op));
    }
    // Fills in the tensors that have no name of their own, reading the ops just appended at the
    // end of the list. An op named "split" with three unnamed outputs gives "split", "split1" and
    // "split2".
    for (size_t i = 0; i < order.size(); ++i) {
        const OpT& op = *dest->oplists[dest->oplists.size() - order.size() + i];
        const int first = firstIndex[order[i].get()];
        for (int j = 0; j < order[i]->outputSize(); ++j) {
            std::string& name = dest->tensorName[first + j];
            if (name.empty()) name = j == 0 ? op.name : op.name + std::to_string(j);
        }
    }
}

void Variable::save(const std::vector<VARP>& vars, const char* fileName) {
    NetT net;
    save(vars, &net);
    flatbuffers::FlatBufferBuilder builder(1024);
    // The net is packed completely in memory before the file is opened, since opening with "wb"
    // empties an existing file. The builder owns the bytes and must outlive the write loop.
    builder.Finish(Net::Pack(builder, &net));
    std::FILE* file = fileName == nullptr ? nullptr : std::fopen(fileName, "wb");
    if (file == nullptr) {
        TARN_PRINT("Open %s error\n", fileName == nullptr ? "(null)" : fileName);
        return;
    }
    const uint8_t* bytes = builder.GetBufferPointer();
    const size_t size = builder.GetSize();
    constexpr size_t kChunk = 4096;
    bool written = true;
    for (size_t offset = 0; offset < size && written; offset += kChunk) {
        // The last chunk is whatever remains: 10000 bytes go out as 4096, 4096 and 1808.
        const size_t chunk = std::min(kChunk, size - offset);
        // A short write leaves a file that no reader should take for whole: stop there.
        written = std::fwrite(bytes + offset, 1, chunk, file) == chunk;
    }
    // Buffered bytes that cannot be flushed are a short write too.
    if (std::fclose(file) != 0) written = false;
    if (!written) TARN_PRINT("Write %s error\n", fileName);
}

}  // namespace Express
}  // namespace Tarn
