// A module that re-creates one expression of a graph on new inputs: the pipeline made from an
// expression graph runs one of these for every expression it has no module of its own for.
#pragma once

#include <vector>

#include "tarn/express/module.h"

namespace Tarn {
namespace Express {

class SingleExprModule : public Module {
  public:
    // Inputs computed by other expressions and input placeholders become the module's inputs;
    // constants are kept, and trainable inputs are kept and registered as parameters.
    explicit SingleExprModule(EXPRP expr);

    // One given input per input position; surplus inputs are ignored and missing ones stay
    // empty. Each call makes a fresh expression sharing the wrapped op's storage.
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override;
    const std::vector<int>& inputIndexes() const { return mInputIndexes; }

  protected:
    Module* clone(CloneContext* context) const override;

  private:
    SingleExprModule(EXPRP expr, bool registerParameters);

    EXPRP mExpr;
    std::vector<VARP> mInputs;
    std::vector<int> mInputIndexes;
};

}  // namespace Express
}  // namespace Tarn
