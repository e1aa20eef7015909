// The expression graph: nodes (Expr) that hold one packed op and its input variables, or one
// tensor of data; their outputs (Variable, held through VARP); and each node's computed state
// (Expr::Inside). Shapes are inferred and contents computed only when someone asks, on the
// executor current on the calling thread; dirty flags and weak links to users carry changes
// downstream. A graph is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/halide_type.h"
#include "tarn/schema/tarn_enums_generated.h"

namespace Tarn {
struct Op;
struct OpT;
struct NetT;
class Tensor;

namespace Express {

// The layout of a variable; not the model format's numbering.
enum Dimensionformat { NHWC = 0, NC4HW4 = 1, NCHW = 2 };

// Per input slot of an op expression: whether the op reads the input's contents when it runs,
// and whether its shape inference reads them.
struct ExprRequirement {
    std::vector<bool> contentNeeded;
    std::vector<bool> shapeNeeded;
};

struct ExecutorUnit;
class ComputeCache;
class Executor;
class Variable;
class Expr;
using EXPRP = std::shared_ptr<Expr>;
using WeakEXPRP = std::weak_ptr<Expr>;

// The owned bytes of one packed op, which starts at memory + offset.
struct BufferStorage {
    std::size_t capacity = 0;
    std::size_t offset = 0;
    uint8_t* memory = nullptr;

    BufferStorage() = default;
    ~BufferStorage() { delete[] memory; }
    BufferStorage(const BufferStorage&) = delete;
    BufferStorage& operator=(const BufferStorage&) = delete;
    const uint8_t* buffer() const { return memory + offset; }
    std::size_t size() const { return capacity - offset; }
};

// A shared handle to a variable: copies share it.
class VARP {
  public:
    enum InputType : int { INPUT = 0, CONSTANT = 1, TRAINABLE = 2 };

    VARP() = default;
    VARP(std::nullptr_t) {}
    VARP(std::shared_ptr<Variable> content) : mContent(std::move(content)) {}
    Variable* operator->() const { return mContent.get(); }
    Variable* get() const { return mContent.get(); }
    bool operator==(const VARP& other) const { return mContent == other.mContent; }
    bool operator!=(const VARP& other) const { return mContent != other.mContent; }
    bool operator==(std::nullptr_t) const { return mContent == nullptr; }
    bool operator!=(std::nullptr_t) const { return mContent != nullptr; }

    // Arithmetic through the math builders; mean and sum do not keep the reduced dimensions.
    VARP operator+(VARP other) const;
    VARP operator-(VARP other) const;
    VARP operator*(VARP other) const;
    VARP operator/(VARP other) const;
    VARP mean(std::vector<int> dims) const;
    VARP sum(std::vector<int> dims) const;
    // Turns the variable into a data variable of that kind holding its current contents; every
    // copy of the handle sees the change. False when the contents cannot be had.
    bool fix(InputType type) const;

  private:
    std::shared_ptr<Variable> mContent;
};
using VARPS = std::vector<VARP>;

class Variable {
  public:
    struct Info {
        int32_t layout = NHWC;
        std::vector<int> dims;
        halide_type_t elementType = halide_type_of<float>();
        int32_t elementCount = 0;
        // Recomputes elementCount from dims and layout.
        void syncSize();
    };

    // Null for a null expression or an index beyond its outputs.
    static VARP create(EXPRP expr, int index = 0);

    // Null when the shape cannot be inferred.
    const Info* getInfo();
    // The contents on the host, computed when needed; null on any failure.
    const void* readInternal(bool forShape = false);
    // Writable contents of a data expression's output; null for an op expression.
    void* writeInternal(bool inform = true);
    void informDirty();
    // New extents for a data expression's output.
    bool resize(std::vector<int> dims);
    // Refills an input or trainable variable with the shape and contents of `source`.
    bool input(VARP source);
    const std::string& name() const;
    void setName(const std::string& name);
    std::size_t linkNumber() const;
    const std::vector<WeakEXPRP>& toExprs() const;
    void unMap() {}
    std::pair<EXPRP, int> expr() const { return {mFrom, mFromIndex}; }

    static std::vector<EXPRP> getExecuteOrder(const std::vector<VARP>& outputs);
    // False, with one line, when a variable is missing.
    static bool prepareCompute(const std::vector<VARP>& vars, bool forceCPU = false);
    static bool compute(const std::vector<VARP>& vars, bool forceCPU = false);
    // Every copy of dst reads src from now on.
    static void replace(VARP dst, VARP src);

    // Model files as graphs: one variable per tensor that the net's ops define, in op order;
    // empty after one line when the bytes are not a model.
    static std::vector<VARP> load(const uint8_t* buffer, std::size_t length);
    static std::vector<VARP> load(const char* fileName);
    static std::map<std::string, VARP> loadMap(const uint8_t* buffer, std::size_t length);
    static std::map<std::string, VARP> loadMap(const char* fileName);
    // The input variables and the variables that feed nothing, keyed by their own names.
    static std::pair<std::map<std::string, VARP>, std::map<std::string, VARP>> getInputAndOutput(
        const std::map<std::string, VARP>& allVariable);
    static std::vector<VARP> mapToSequence(const std::map<std::string, VARP>& source);
    // Writes the graph producing `vars`, one op per expression in execution order.
    static void save(const std::vector<VARP>& vars, NetT* dest);
    static void save(const std::vector<VARP>& vars, const char* fileName);

  private:
    Variable(EXPRP expr, int index) : mFrom(std::move(expr)), mFromIndex(index) {}
    friend class Expr;
    friend class VARP;

    EXPRP mFrom;
    int mFromIndex;
};

class Expr {
  public:
    enum MemoryType { COPY = 0, MOVE = 1, REFERENCE = 2 };

    struct Inside {
        explicit Inside(int outputSize);
        Inside(Tensor* tensor, bool own);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

        std::vector<Variable::Info> outputInfos;
        std::vector<Tensor*> outputTensors;
        ExprRequirement requirement;
        std::shared_ptr<ExecutorUnit> unit;
        std::shared_ptr<ComputeCache> cache;
        int cacheOffset = 0;
        bool infoDirty = true;
        bool contentDirty = true;
        bool ownsTensors = true;
        Tensor* hostTensor = nullptr;
    };

    // A constant around an existing tensor; with `own` the expression deletes it.
    static EXPRP create(Tensor* tensor, bool own = false);
    // A data expression with a tensor of its own; empty when memory cannot be had.
    static EXPRP create(Variable::Info&& info, const void* data, VARP::InputType type,
                        MemoryType memoryType = COPY);
    static EXPRP create(std::shared_ptr<BufferStorage> storage, std::vector<VARP>&& inputs,
                        int outputSize = 1);
    // An op expression, or a data expression for Input, Const and TrainableParam ops; empty for
    // those whose parameter does not fit (a blob with fewer values than its dims).
    static EXPRP create(const OpT* op, std::vector<VARP> inputs, int outputSize = 1);

    bool requireInfo();
    const Variable::Info* outputInfo(int index) const;
    bool setInfoDirty();
    void setName(const std::string& name) { mName = name; }
    const std::string& name() const { return mName; }
    // Walks the users; recurses into a user when the callback returns true for it.
    void visitOutputs(const std::function<bool(EXPRP, int)>& visit);
    static void visit(EXPRP expr, const std::function<bool(EXPRP)>& before,
                      const std::function<bool(EXPRP)>& after);
    static void _addLinkForInputs(EXPRP expr);
    // `old` takes over what `from` is; every handle to `old` stays valid.
    static void replace(EXPRP old, EXPRP from);

    const Op* get() const { return mOp; }
    const std::vector<VARP>& inputs() const { return mInputs; }
    int outputSize() const { return static_cast<int>(mOutputNames.size()); }
    int inputType() const { return mType; }
    const std::shared_ptr<Inside>& inside() const { return mInside; }
    bool valid() const { return mValid; }
    const std::vector<WeakEXPRP>& outputs() const { return mTo; }
    const std::vector<std::string>& outputName() const { return mOutputNames; }
    const std::shared_ptr<BufferStorage>& storage() const { return mStorage; }

    ~Expr();
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

  private:
    explicit Expr(int outputSize);
    Expr(Tensor* tensor, bool own);
    friend class Variable;
    friend class Executor;
    friend class VARP;

    int mType = VARP::INPUT;
    const Op* mOp = nullptr;
    std::vector<VARP> mInputs;
    std::vector<std::string> mOutputNames;
    bool mValid = true;
    std::shared_ptr<BufferStorage> mStorage;
    std::string mName;
    std::shared_ptr<Inside> mInside;
    bool mVisited = false;
    std::vector<WeakEXPRP> mTo;
};

// Conversions between the expression layer's records and the engine's tensors and enums.
TARN_DATA_FORMAT toTensorLayout(int layout);
Dimensionformat fromTensorLayout(int format);
DataType toDataType(halide_type_t type);
halide_type_t fromDataType(int type);
// False, with one line and no dimensions, past the dimensions a tensor holds.
bool infoToTensor(Tensor* tensor, const Variable::Info* info);
void tensorToInfo(Variable::Info* info, const Tensor* tensor);
bool allocHostMemory(Tensor* tensor);
bool releaseHostMemory(Tensor* tensor);

// An input variable of that shape, layout and element type, without contents yet.
VARP _Input(const std::vector<int>& dims, Dimensionformat format = NC4HW4,
            halide_type_t type = halide_type_of<float>());

}  // namespace Express
}  // namespace Tarn
