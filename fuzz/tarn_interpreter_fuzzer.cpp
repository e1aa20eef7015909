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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Tarn::Interpreter> interpreter(Tarn::Interpreter::createFromBuffer(data, size));
    if (interpreter == nullptr) return 0;
    Tarn::ScheduleConfig config;
    config.threadCount = 1;
    Tarn::Session* session = interpreter->createSession(config);
    if (session == nullptr || session->getNeedResize()) return 0;
    interpreter->runSession(session);
    return 0;
}
