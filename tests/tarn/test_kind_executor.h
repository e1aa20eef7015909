// Expressions that run on the test backend kind (test_runtime.h): an executor of that kind in
// scope for each test, and the kind's failure switches cleared after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tarn/express/executor.h"
#include "tests/tarn/test_runtime.h"

namespace tarn_test {

class TestKindExecutorTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterTestKind();
        executor = std::make_shared<Tarn::Express::Executor>(std::make_shared<TestRuntime>(),
                                                             kTestKind);
        scope = std::make_unique<Tarn::Express::ExecutorScope>(executor);
    }
    void TearDown() override {
        scope.reset();
        TestState().failResize = 0;
        TestState().failExecute = 0;
    }
    std::shared_ptr<Tarn::Express::Executor> executor;
    std::unique_ptr<Tarn::Express::ExecutorScope> scope;
};

}  // namespace tarn_test
