/*
 * Wraps a single expression by sorting its inputs into those it keeps and those it takes on each
 * call, then building a new expression around the same op storage when it runs.
 */
#include "tarn/express/single_expr_module.h"

#include <utility>

#include "tarn/schema/format.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {

SingleExprModule::SingleExprModule(EXPRP expr) : SingleExprModule(std::move(expr), true) {}

// With inputs that are computed, constant and a placeholder, mInputIndexes becomes {0, 2} and only
// the constant stays in mInputs. The clone passes false, so kept trainable inputs are not
// registered here.
SingleExprModule::SingleExprModule(EXPRP expr, bool registerParameters) : mExpr(std::move(expr)) {
    setName(mExpr->name());
    mInputs = mExpr->inputs();
    if (mExpr->get() != nullptr) setType(opTypeName(mExpr->get()->type()));
    for (size_t i = 0; i < mInputs.size(); ++i) {
        const EXPRP producer = mInputs[i] == nullptr ? nullptr : mInputs[i]->expr().first;
        if (producer == nullptr || producer->get() != nullptr ||
            producer->inputType() == VARP::INPUT) {
            mInputs[i] = nullptr;
            mInputIndexes.push_back(static_cast<int>(i));
        } else if (producer->inputType() == VARP::TRAINABLE && registerParameters) {
            addParameter(mInputs[i]);
        }
    }
}

std::vector<VARP> SingleExprModule::onForward(const std::vector<VARP>& inputs) {
    // An expression without an op has nothing to rebuild, so its own variable is returned and the
    // inputs are ignored.
    if (mExpr->get() == nullptr) return {Variable::create(mExpr, 0)};
    // Works on a copy, so one call's inputs do not remain in the module.
    std::vector<VARP> working = mInputs;
    for (size_t k = 0; k < inputs.size() && k < mInputIndexes.size(); ++k) {
        working[mInputIndexes[k]] = inputs[k];
    }
    EXPRP fresh = Expr::create(mExpr->storage(), std::move(working), mExpr->outputSize());
    fresh->setName(mExpr->name());
    std::vector<VARP> outputs;
    for (int i = 0; i < mExpr->outputSize(); ++i) outputs.push_back(Variable::create(fresh, i));
    return outputs;
}

Module* SingleExprModule::clone(CloneContext* context) const {
    EXPRP copy = context->getOrClone(mExpr);
    if (copy == nullptr) return nullptr;
    auto* module = new SingleExprModule(copy, false);
    // The source's positions are used, so the clone takes its inputs in the same order.
    module->mInputIndexes = mInputIndexes;
    return cloneBaseTo(context, module);
}

}  // namespace Express
}  // namespace Tarn
