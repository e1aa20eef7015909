// The modules of the control-flow ops: a While loop over a condition and a body sub-graph, and an
// If choosing one of two branch sub-graphs. Names are turned into index tables once, at create.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/express/module.h"

namespace Tarn {
struct Op;

namespace Express {

// One named sub-graph of a model, loaded as a module.
struct SubGraph {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::shared_ptr<Module> m;
};

class WhileModule : public Module {
  public:
    using Pairs = std::vector<std::pair<int, int>>;
    struct IndexTables {
        int condInputCount = 0;
        int bodyInputCount = 0;
        int outputCount = 0;
        Pairs condFromInput;         // (condition input position, module input index)
        Pairs bodyFromInput;         // (body input position, module input index)
        Pairs outputFromBodyOutput;  // (module output index, body output position)
        Pairs outputFromBodyInput;   // (module output index, body input position)
        Pairs outputInitFromInput;   // (module output index, module input index)
        Pairs condFromBodyOutput;    // (condition input position, body output position)
        Pairs bodyFromBodyOutput;    // (body input position, body output position)
        Pairs condFromCondOutput;    // (condition input position, condition output position)
        Pairs bodyFromCondOutput;    // (body input position, condition output position)
    };

    // Null after one line when the op has no While table or names a sub-graph not in the map.
    static WhileModule* create(const Op* op, const std::map<std::string, SubGraph>& subGraphs);
    // Loops while the condition's first element is above 0; a corrupt model can loop forever.
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override;
    const IndexTables& tables() const { return *mTables; }

  protected:
    Module* clone(CloneContext* context) const override;

  private:
    WhileModule() = default;

    std::shared_ptr<IndexTables> mTables;
    std::shared_ptr<Module> mCond;
    std::shared_ptr<Module> mBody;
};

class IfModule : public Module {
  public:
    // Null after one line when the op has no If table or names a sub-graph not in the map.
    static IfModule* create(const Op* op, const std::map<std::string, SubGraph>& subGraphs);
    // Runs the then branch when input 0's first element is above 0, else the else branch.
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override;

  protected:
    Module* clone(CloneContext* context) const override;

  private:
    IfModule() = default;

    std::vector<std::pair<int, int>> mThenInputs;
    std::vector<std::pair<int, int>> mElseInputs;
    std::vector<int> mThenOutputs;
    std::vector<int> mElseOutputs;
    int mThenInputCount = 0;
    int mElseInputCount = 0;
    std::shared_ptr<Module> mThen;
    std::shared_ptr<Module> mElse;
};

// The first element of a condition, as true when above 0; false for an empty handle, missing
// contents or an element type other than int32, float, uint8 and int8.
bool conditionHolds(VARP condition);

}  // namespace Express
}  // namespace Tarn
