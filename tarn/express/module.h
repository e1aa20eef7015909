// Loadable model modules of the inference engine: the base of every callable model (children,
// parameters, training flag, name and type, cloning through a context that copies each
// expression once), the empty module, and the loaders of model buffers and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/express/expr.h"

namespace Tarn {
namespace Express {

class Module {
  public:
    // The runtime a static module makes for itself instead of the current executor's.
    struct BackendChoice {
        TarnForwardType type = FORWARD_CPU;
        const BackendConfig* user = nullptr;  // not owned
    };

    // Load options.
    struct Config {
        bool forceSplit = false;
        bool mutableShapes = true;
        bool prepareWeights = false;
        const BackendChoice* backendInfo = nullptr;
    };

    // The bookkeeping of one clone: each source expression and variable is copied once.
    class CloneContext {
      public:
        explicit CloneContext(bool shareParams = false) : mShareParams(shareParams) {}
        virtual ~CloneContext() = default;
        VARP getOrClone(VARP source);
        EXPRP getOrClone(EXPRP source);
        bool shareParams() const { return mShareParams; }

      private:
        bool mShareParams;
        std::unordered_map<const Expr*, EXPRP> mExprMap;
        std::unordered_map<const Variable*, VARP> mVarMap;
    };

    Module() = default;
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    virtual std::vector<VARP> onForward(const std::vector<VARP>& inputs) = 0;
    // The first output of onForward on one input; null when there is none.
    VARP forward(VARP input);

    std::vector<VARP> parameters() const;
    bool loadParameters(const std::vector<VARP>& parameters);
    void setIsTraining(bool isTraining);
    bool getIsTraining() const { return mIsTraining; }
    void clearCache();
    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    const std::string& type() const { return mType; }
    void setType(std::string type) { mType = std::move(type); }
    int addParameter(VARP parameter);
    void setParameter(VARP parameter, int index);
    void registerModel(const std::vector<std::shared_ptr<Module>>& children);
    const std::vector<std::shared_ptr<Module>>& getChildren() const { return mChildren; }

    static Module* createEmpty(const std::vector<VARP>& parameters);
    // A module for the model in `buffer` with the given input and output names, owned by the
    // caller, or null after one line on standard output. The module keeps no pointer into the
    // buffer. A null config stands for the defaults.
    static Module* load(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const uint8_t* buffer,
                        std::size_t length, const Config* config = nullptr);
    static Module* load(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const char* fileName,
                        const Config* config = nullptr);
    // A copy owned by the caller, or null when the module's kind cannot be cloned.
    static Module* clone(const Module* module, bool shareParams = false);
    // A pipeline computing `outputs` from `inputs`, owned by the caller; `fortrain` is not
    // consulted.
    static Module* extract(const std::vector<VARP>& inputs, const std::vector<VARP>& outputs,
                           bool fortrain);

  protected:
    friend class PipelineModule;
    friend class WhileModule;
    friend class IfModule;
    virtual Module* clone(CloneContext* context) const { return nullptr; }
    virtual void onClearCache() {}
    // Copies the parameters (through the context), the training flag, the name and the type.
    Module* cloneBaseTo(CloneContext* context, Module* module) const;

  private:
    void collectParameters(std::vector<VARP>& result) const;

    std::vector<std::shared_ptr<Module>> mChildren;
    std::vector<VARP> mParameters;
    bool mIsTraining = true;
    std::string mName;
    std::string mType;
};

class EmptyModule : public Module {
  public:
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override { return {}; }

  protected:
    Module* clone(CloneContext* context) const override;
};

// A model run as an ordered list of sub-modules that hand variables to each other through the
// slots of a stack, one stack per call.
class PipelineModule : public Module {
  public:
    // Given an expression, the input positions and module to run for it; an empty result (or
    // no function) runs the expression itself.
    using Transform = std::function<std::pair<std::vector<int>, std::shared_ptr<Module>>(EXPRP)>;

    // The door of model loading. Only nets that run as one static module load: a net with While,
    // If or Where ops, or a load with forceSplit, is refused with one line.
    static Module* load(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const uint8_t* buffer,
                        std::size_t length, const Module::Config* config = nullptr);

    // Computes `outputs` from `inputs`, one sub-module per expression between them.
    PipelineModule(const std::vector<VARP>& inputs, const std::vector<VARP>& outputs,
                   const Transform& transform = nullptr);

    // Inputs beyond the input slots are ignored, missing ones are empty handles, and outputs
    // of a sub-module beyond its output slots are dropped.
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override;
    // For each slot, how many sub-module inputs read it.
    std::vector<int> countOutputReference(const std::vector<int>& slots) const;

    struct Entry {
        std::shared_ptr<Module> module;
        std::vector<int> inputSlots;
        std::vector<int> outputSlots;
    };
    const std::vector<Entry>& entries() const { return mEntries; }
    const std::vector<int>& inputSlots() const { return mInputSlots; }
    const std::vector<int>& outputSlots() const { return mOutputSlots; }
    int stackSize() const { return mStackSize; }

    // A pipeline of these entries, as the split of a net makes it; the sub-modules are not
    // registered as children.
    static PipelineModule* assemble(std::vector<Entry> entries, std::vector<int> inputSlots,
                                    std::vector<int> outputSlots, int stackSize);

  protected:
    Module* clone(CloneContext* context) const override;

  private:
    PipelineModule() = default;

    std::vector<Entry> mEntries;
    std::vector<int> mInputSlots;
    std::vector<int> mOutputSlots;
    int mStackSize = 0;
};

}  // namespace Express
}  // namespace Tarn
