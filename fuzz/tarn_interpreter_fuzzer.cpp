// A Tarn model buffer from outside through the interpreter: loaded (verified and checked), given a
// CPU session, which resizes itself when the model's shapes are fixed, and run when that
// succeeded.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/schema/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Tarn::Interpreter> interpreter(Tarn::Interpreter::createFromBuffer(data, size));
    if (interpreter == nullptr) return 0;
    // Input shapes are the caller's choice, not bytes of the file: keep them small so that the
    // run stays within the fuzzer's memory.
    const auto* net = Tarn::GetNet(interpreter->getModelBuffer().first);
    for (const Tarn::Op* op : *net->oplists()) {
        const Tarn::InputParam* input = op->param_as_InputParam();
        if (op->type() != Tarn::OpType_Input || input == nullptr || input->dims() == nullptr)
            continue;
        if (input->dims()->size() > 6) return 0;
        int64_t elements = 1;
        for (int32_t extent : *input->dims()) {
            elements *= extent > 0 ? extent : 1;
            if (elements > 4096) return 0;
        }
    }
    Tarn::ScheduleConfig config;
    config.threadCount = 1;
    Tarn::Session* session = interpreter->createSession(config);
    if (session == nullptr || session->getNeedResize()) return 0;
    interpreter->runSession(session);
    return 0;
}
