// The interpreter: models from files and buffers, the failure messages of loading, runtimes and
// sessions made for a model, the cache file through the test kind's runtime, session modes,
// releasing the model, and every packed fixture truncated or with corrupted header fields.
#include "tarn/core/interpreter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/file_loader.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tests/support/test_paths.h"
#include "tests/tarn/session_fixtures.h"
#include "tests/tarn/test_runtime.h"

namespace {

using Tarn::Interpreter;
using Tarn::ScheduleConfig;
using Tarn::Session;
using Tarn::Tensor;

// Packs small nets into bytes, makes an Interpreter from them, and checks sessions, printed
// messages and files against values worked out separately. Control mostly runs from load through
// createSession, resizeTensor, resizeSession and input filling to runSession, then to release.
// Failures are reported by printing, so many checks capture stdout around the calls and compare
// the text exactly. Temporary files carry the process id in their names, so test processes running
// side by side do not overwrite each other's files.
std::string TempPath(const std::string& name) {
    return kelpie_test::BinaryDir() + "/tarn_interpreter_" + std::to_string(getpid()) + "_" + name;
}

// An empty vector leaves a file of zero bytes, which LoadFailuresSayWhy relies on. The stream
// closes on return, so the contents are complete before a loader opens the path.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The braces select the vector's iterator-pair constructor. A file that can't be opened gives an
// empty vector, so callers compare the size before they index into the result.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The break model through the interpreter's own calls.
std::vector<float> RunBreakModel(Interpreter& interpreter, Session* session, int width, int n,
                                 const std::vector<float>& x) {
    Tensor* input = interpreter.getSessionInput(session, "tensor");
    interpreter.resizeTensor(input, {1, n, width});
    // The new extents must differ from the tensor's current ones, or this check fails. Callers
    // that loop over n therefore have to change it on each pass.
    EXPECT_TRUE(session->getNeedResize());
    interpreter.resizeSession(session);
    // The host pointer is fetched only after resizeSession, because a resize can change the memory
    // behind the input. x must hold exactly n * width values: with width 4 and n 7 that is 28
    // floats.
    std::copy(x.begin(), x.end(), input->host<float>());
    EXPECT_EQ(interpreter.runSession(session), Tarn::ERROR_NONE);
    // A null name asks for the output without naming it, whereas the input above is looked up by
    // its name.
    const Tensor* output = interpreter.getSessionOutput(session, nullptr);
    const float* host = output->host<float>();
    // The values are copied out, so the result stays valid when the same session is resized and
    // run again.
    return std::vector<float>(host, host + tarn_test::HostCount(output));
}

using tarn_test::ExpectClose;

TEST(InterpreterTest, RunsTheBreakModelFromBufferAndFile) {
    const tarn_test::BreakNet model(4, 3);
    const std::vector<uint8_t> bytes = model.Pack();
    const std::string path = TempPath("break.tarn");
    // The same bytes go to disk and to the buffer overload, so both interpreters must behave alike
    // in the loop below.
    WriteFile(path, bytes);
    std::unique_ptr<Interpreter> fromBuffer(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    std::unique_ptr<Interpreter> fromFile(Interpreter::createFromFile(path.c_str()));
    // The path is gone before any session exists, so nothing after this point may depend on
    // opening the file again.
    std::remove(path.c_str());
    for (Interpreter* interpreter : {fromBuffer.get(), fromFile.get()}) {
        ASSERT_NE(interpreter, nullptr);
        EXPECT_EQ(interpreter->getModelBuffer().second, bytes.size());
        Session* session = interpreter->createSession(ScheduleConfig());
        ASSERT_NE(session, nullptr);
        // One session is resized twice, which covers growing from 2 to 7 after a run as well as
        // the first resize. The seed is n, so each pass gets repeatable input of n * 4 values.
        for (int n : {2, 7}) {
            const std::vector<float> x = tarn_test::RandomValues(n * 4, n);
            ExpectClose(RunBreakModel(*interpreter, session, 4, n, x), model.Naive(x, n));
        }
        // Unchanged extents leave the session as it is.
        interpreter->resizeTensor(interpreter->getSessionInput(session, "tensor"), {1, 7, 4});
        // The loop above ended with n = 7, so {1, 7, 4} is what the input already has and no
        // resize is requested.
        EXPECT_FALSE(session->getNeedResize());
        float memory = -1.0f;
        EXPECT_TRUE(interpreter->getSessionInfo(session, Interpreter::INFO_MEMORY, &memory));
        // A null result pointer and a null session are both answered with false.
        EXPECT_FALSE(interpreter->getSessionInfo(session, Interpreter::INFO_MEMORY, nullptr));
        EXPECT_FALSE(interpreter->getSessionInfo(nullptr, Interpreter::INFO_MEMORY, &memory));
        EXPECT_EQ(interpreter->updateSessionToModel(session), Tarn::ERROR_NONE);
        EXPECT_TRUE(interpreter->releaseSession(session));
        // The first release succeeded, so repeating it with the same pointer must return false.
        // The pointer serves only as a key here and must not be dereferenced any more.
        EXPECT_FALSE(interpreter->releaseSession(session));
    }
}

TEST(InterpreterTest, ResizeTensorRefusesMoreThanSixDimensions) {
    const tarn_test::BreakNet model(4, 3);
    const std::vector<uint8_t> bytes = model.Pack();
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    Session* session = interpreter->createSession(ScheduleConfig());
    Tensor* input = interpreter->getSessionInput(session, "tensor");
    // The shape is copied before the refused call, to show that a refusal changes nothing.
    const std::vector<int> before = input->shape();
    testing::internal::CaptureStdout();
    // Seven extents are one more than the limit of six. Only the presence of a message is checked,
    // not its wording.
    interpreter->resizeTensor(input, {1, 1, 1, 1, 1, 1, 1});
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(input->shape(), before);
    // The four-number form follows the tensor's dimension order (NHWC here).
    interpreter->resizeTensor(input, 1, 4, 2, 3);
    // The four arguments were batch 1, channel 4, height 2 and width 3. An NHWC shape lists batch,
    // height, width and channel, hence 1, 2, 3, 4.
    EXPECT_EQ(input->shape(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(FileLoaderTest, FileOfExactlyOneBlockReadsAsOneFullAndOneEmptyBlock) {
    const std::string path = TempPath("block.bin");
    std::vector<uint8_t> bytes(4096);
    // The cast keeps the low eight bits of i * 7. Since 7 is odd, the pattern runs through all 256
    // byte values before it repeats, so a small shift or a lost byte would show in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    WriteFile(path, bytes);
    Tarn::FileLoader loader(path.c_str());
    ASSERT_TRUE(loader.read());
    // A read that fills the block exactly does not yet reveal the end of the file, so a second
    // block with no bytes follows. Only the block count shows it: size still adds up to 4096 + 0.
    EXPECT_EQ(loader.blockCount(), 2u);
    EXPECT_EQ(loader.size(), 4096u);
    Tarn::AutoStorage storage;
    // The blocks are joined into one contiguous storage, and the empty last block must add nothing
    // to it.
    ASSERT_TRUE(loader.merge(storage));
    ASSERT_EQ(storage.size(), 4096);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), storage.get()));
    std::remove(path.c_str());
    // The file has just been removed, so opening fails. A loader in that state reports itself
    // invalid, and read returns false.
    Tarn::FileLoader missing(path.c_str());
    EXPECT_FALSE(missing.valid());
    EXPECT_FALSE(missing.read());
}

TEST(InterpreterTest, LoadFailuresSayWhy) {
    const std::string empty = TempPath("empty.tarn");
    WriteFile(empty, {});
    const std::string missing = TempPath("missing.tarn");

    // A net whose third op has no output indexes.
    tarn_test::BreakNet broken(2, 2);
    // The index is counted from zero, so clearing the op at position 2 leads to the message about
    // "the 2 op" in the table below.
    broken.net->oplists[2]->outputIndexes.clear();
    const std::vector<uint8_t> brokenBytes = broken.Pack();
    // The op list is left unfilled here. FlatBuffers' object API omits an empty vector when it
    // packs, so the buffer has no list at all, which differs from the present but empty list built
    // at the end of this test.
    Tarn::NetT noOps;
    noOps.tensorName = {"a"};
    const std::vector<uint8_t> noOpsBytes = tarn_test::PackNet(noOps);
    // Read as a little-endian root offset, these bytes say 4, which points just past the end of
    // the four-byte buffer. There is no room for a root table, so verification has to refuse it.
    const uint8_t tiny[4] = {4, 0, 0, 0};

    // The load is kept as a function so that it runs inside the stdout capture of the loop. The
    // message is the whole expected output, newline included.
    struct Case {
        std::function<Interpreter*()> create;
        std::string message;
    };
    // The lambdas hold references to the paths and byte vectors above, which outlive the loop. A
    // length of zero with a valid pointer is expected to give the same message as a null pointer.
    const std::vector<Case> cases = {
        {[] { return Interpreter::createFromFile(nullptr); }, "NULL file for create interpreter\n"},
        {[&] { return Interpreter::createFromFile(missing.c_str()); },
         "Create interpreter failed, open " + missing + " error\n"},
        {[&] { return Interpreter::createFromFile(empty.c_str()); },
         "Create interpreter failed, " + empty + " is empty\n"},
        {[] { return Interpreter::createFromBuffer(nullptr, 10); },
         "Buffer is null for create interpreter\n"},
        {[&] { return Interpreter::createFromBuffer(tiny, 0); },
         "Buffer is null for create interpreter\n"},
        {[] { return Interpreter::createFromBufferInternal(nullptr); },
         "Buffer is null for create interpreter\n"},
        {[&] { return Interpreter::createFromBuffer(tiny, sizeof(tiny)); },
         "Invalidate buffer to create interpreter\n"},
        {[&] { return Interpreter::createFromBuffer(brokenBytes.data(), brokenBytes.size()); },
         "Invalid Model, the 2 op is empty\n"},
        {[&] { return Interpreter::createFromBuffer(noOpsBytes.data(), noOpsBytes.size()); },
         "Model has no oplist\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The unique_ptr takes ownership, so an interpreter that was loaded unexpectedly is still
        // freed.
        std::unique_ptr<Interpreter> interpreter(c.create());
        EXPECT_EQ(interpreter, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    std::remove(empty.c_str());

    // An empty op list loads.
    noOps.oplists.clear();
    // The net is built by hand, because the object API would drop the empty list. Its vector has
    // to be finished before NetBuilder starts the table, since FlatBuffers does not allow one to
    // be built inside the other.
    flatbuffers::FlatBufferBuilder builder;
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Tarn::Op>>());
    Tarn::NetBuilder net(builder);
    net.add_oplists(ops);
    builder.Finish(net.Finish());
    std::unique_ptr<Interpreter> emptyOps(
        Interpreter::createFromBuffer(builder.GetBufferPointer(), builder.GetSize()));
    EXPECT_NE(emptyOps, nullptr);
}

TEST(InterpreterTest, RuntimesForUnknownKindsFallBackOrFail) {
    ScheduleConfig cpu, twice;
    // Both configurations ask for the same kind, so they share one entry in the map instead of
    // getting a runtime each.
    Tarn::RuntimeSet set = Interpreter::createRuntime({cpu, twice});
    EXPECT_EQ(set.first.size(), 1u);
    // With the CPU as the requested kind, the second member is the very same runtime object as the
    // map's entry.
    EXPECT_EQ(set.second, set.first.at(FORWARD_CPU));

    ScheduleConfig nowhere;
    // Neither 30 nor 31 has a registered creator. The first miss goes on to the fallback type, and
    // the second ends the attempt, which gives the three printed lines in that order.
    nowhere.forwardType = static_cast<TarnForwardType>(30);
    nowhere.fallbackType = static_cast<TarnForwardType>(31);
    testing::internal::CaptureStdout();
    Tarn::RuntimeSet none = Interpreter::createRuntime({nowhere});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't Find type=30 backend, use 31 instead\n"
              "Create Runtime Failed because no creator for 31\n"
              "Can't create Runtime: \n");
    EXPECT_TRUE(none.first.empty());
    // The second member is set even though no requested runtime could be made, so a caller must
    // look at the map to learn whether creation worked.
    EXPECT_NE(none.second, nullptr);

    const tarn_test::BreakNet model(2, 2);
    const std::vector<uint8_t> bytes = model.Pack();
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    testing::internal::CaptureStdout();
    // The set's map is empty, so the session is refused although the set carries a runtime in its
    // second member.
    EXPECT_EQ(interpreter->createSession(nowhere, none), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime not valid for create session\n");
}

TEST(InterpreterTest, SessionModesApplyToLaterSessions) {
    // A net with fixed shapes is resized at creation when the session owns its inputs.
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*tarn_test::ReLUNet());
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    Session* owned = interpreter->createSession(ScheduleConfig());
    EXPECT_FALSE(owned->getNeedResize());
    // The mode is read when a session is created, so the owned session above is not affected. With
    // external inputs the new session still waits for a resize.
    interpreter->setSessionMode(Interpreter::MODE_INPUT_EXTERNAL);
    Session* external = interpreter->createSession(ScheduleConfig());
    EXPECT_TRUE(external->getNeedResize());
    interpreter->setSessionMode(Interpreter::MODE_NO_CALLBACKS);
    // The input mode and the callback mode are separate settings. Going back to owned inputs must
    // leave callbacks turned off, which the empty list of names below confirms.
    interpreter->setSessionMode(Interpreter::MODE_INPUT_OWNED);
    Session* quiet = interpreter->createSession(ScheduleConfig());
    ASSERT_FALSE(quiet->getNeedResize());
    const float x[4] = {-1.0f, 1.0f, -2.0f, 2.0f};
    // The session already has its memory, as the check above requires, so the input can be written
    // without a resize.
    std::copy(x, x + 4, interpreter->getSessionInput(quiet, "x")->host<float>());
    std::vector<std::string> names;
    const Tarn::TensorCallBack record = [&names](const std::vector<Tensor*>&,
                                                 const std::string& name) {
        names.push_back(name);
        return true;
    };
    // The session was created without callbacks, so the run succeeds but neither function is
    // called.
    EXPECT_EQ(interpreter->runSessionWithCallBack(quiet, record, record), Tarn::ERROR_NONE);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(interpreter->runSessionWithCallBack(owned, record, record), Tarn::ERROR_NONE);
    // This session predates the callback mode, so both functions run. The net's single op is
    // recorded once before and once after it executes.
    EXPECT_EQ(names, (std::vector<std::string>{"relu", "relu"}));
    // The last input is 2, which ReLU passes unchanged, so the silent session did compute its
    // output.
    EXPECT_EQ(interpreter->getSessionOutput(quiet, "y")->host<float>()[3], 2.0f);
}

TEST(InterpreterTest, ReleaseModelKeepsStaticNetsOnly) {
    const tarn_test::BreakNet model(2, 2);
    std::vector<uint8_t> bytes = model.Pack();
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    Session* session = interpreter->createSession(ScheduleConfig());
    interpreter->releaseModel();
    EXPECT_EQ(interpreter->getModelBuffer().first, nullptr);
    EXPECT_EQ(interpreter->bizCode(), nullptr);
    // One capture spans three calls, so the expected text also fixes the order of their messages.
    testing::internal::CaptureStdout();
    EXPECT_EQ(interpreter->createSession(ScheduleConfig()), nullptr);
    // The existing session survives the release of the model, but it can no longer be resized, and
    // this shows only in the printed line.
    interpreter->resizeSession(session);
    EXPECT_EQ(interpreter->updateSessionToModel(session), Tarn::ERROR_MODEL_RELEASED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The model buffer has been released. Can't create session\n"
              "The model buffer has been released. Can't resize session\n"
              "Can't updateSessionToModel because you called releaseModel before\n");

    Tarn::NetT staticNet;
    staticNet.bizCode = "static";
    // This usage value is what makes releaseModel keep the buffer. The net holds one constant op
    // and a description of its tensor.
    staticNet.usage = Tarn::NetUsage_InferenceStatic;
    staticNet.tensorName = {"a"};
    staticNet.oplists.push_back(tarn_test::ConstOpOf("a", 0, {1}, {1.0f}));
    staticNet.tensorDescribes.push_back(std::make_unique<Tarn::TensorDescribeT>());
    staticNet.tensorDescribes[0]->blob = tarn_test::MakeBlob({1}, {});
    bytes = tarn_test::PackNet(staticNet);
    interpreter.reset(Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    interpreter->releaseModel();
    // The buffer and the string inside it stay readable after the release, unlike those of the
    // ordinary net above.
    EXPECT_NE(interpreter->getModelBuffer().first, nullptr);
    EXPECT_STREQ(interpreter->bizCode(), "static");
}

TEST(InterpreterTest, CacheFileIsWrittenByTheRuntimeAndReadBackByKey) {
    // The kind has to be registered before a configuration names it. The state behind it is shared
    // through a reference, so this test sets each field before relying on it.
    tarn_test::RegisterTestKind();
    auto& state = tarn_test::TestState();
    const tarn_test::BreakNet model(3, 2);
    const std::vector<uint8_t> bytes = model.Pack();
    const std::string cache = TempPath("model.cache");
    // A leftover file would be loaded instead of giving the load error expected in the first
    // block.
    std::remove(cache.c_str());
    ScheduleConfig config;
    config.forwardType = tarn_test::kTestKind;
    // The payload has 5000 + 3 = 5003 bytes, more than the 4096 bytes of one FileLoader block. The
    // distinct ending would expose a payload that was cut short.
    state.cachePayload = std::string(5000, 'p') + "end";
    state.cacheReceived.clear();
    {
        std::unique_ptr<Interpreter> interpreter(
            Interpreter::createFromBuffer(bytes.data(), bytes.size()));
        testing::internal::CaptureStdout();
        // The cache file has to be set before the session is created. No file exists yet, so
        // loading fails, and creating the session then writes the runtime's payload.
        interpreter->setCacheFile(cache.c_str(), 16);
        ASSERT_NE(interpreter->createSession(config), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Load Cache file error.\nWrite cache to " + cache + ", size = 5003\n");
    }
    const std::vector<uint8_t> written = ReadFile(cache);
    // The file is the key followed by the payload: 16 + 5003 = 5019 bytes. The key is simply the
    // first 16 bytes of the model.
    ASSERT_EQ(written.size(), 16u + 5003u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, written.begin()));
    EXPECT_EQ(std::string(written.begin() + 16, written.end()), state.cachePayload);
    EXPECT_TRUE(state.cacheReceived.empty());
    {
        // The key matches: the runtime gets the payload and nothing is written again.
        std::unique_ptr<Interpreter> interpreter(
            Interpreter::createFromBuffer(bytes.data(), bytes.size()));
        // The payload on offer now differs from the stored one, so what the runtime receives can
        // only have come from the file.
        state.cachePayload = "other";
        testing::internal::CaptureStdout();
        interpreter->setCacheFile(cache.c_str(), 16);
        ASSERT_NE(interpreter->createSession(config), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(state.cacheReceived, std::string(5000, 'p') + "end");
    }
    {
        // A key longer than the model is the whole model, which the file's start does not match.
        std::unique_ptr<Interpreter> interpreter(
            Interpreter::createFromBuffer(bytes.data(), bytes.size()));
        testing::internal::CaptureStdout();
        interpreter->setCacheFile(cache.c_str(), 1 << 20);
        // The key is compared while the cache file is being set, before any session is asked for.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cache model file key does not match.\n");
    }
    std::remove(cache.c_str());
    // The state outlives this test, so the payload is cleared to keep later users of the test kind
    // from offering it.
    state.cachePayload.clear();
}

// Every prefix of a packed model, and its root offset, root vtable offset and vtable entries set
// to hostile values: refused, or loaded and scheduled without a crash.
TEST(InterpreterTest, TruncatedAndCorruptedModelsAreRefusedWithoutACrash) {
    tarn_test::BreakNet model(3, 2);
    const std::vector<std::vector<uint8_t>> fixtures = {model.Pack(),
                                                        tarn_test::PackNet(*tarn_test::ReLUNet())};
    for (const auto& bytes : fixtures) {
        testing::internal::CaptureStdout();
        // Lengths run from 0 to one byte short of the full model, and each must be refused. The
        // full length is left out because it loads.
        for (size_t length = 0; length < bytes.size(); ++length) {
            std::unique_ptr<Interpreter> interpreter(
                Interpreter::createFromBuffer(bytes.data(), length));
            EXPECT_EQ(interpreter, nullptr) << length;
        }
        const uint32_t root = flatbuffers::ReadScalar<uint32_t>(bytes.data());
        const int32_t vtableBack = flatbuffers::ReadScalar<int32_t>(bytes.data() + root);
        // A FlatBuffers table begins with a signed distance back to its vtable. With a root at 24
        // and a distance of 8, the vtable starts at byte 16.
        const size_t vtable = root - vtableBack;
        // The first two bytes of a vtable give its own size in bytes, which bounds the loop that
        // collects its positions.
        const uint16_t vtableSize = flatbuffers::ReadScalar<uint16_t>(bytes.data() + vtable);
        // These are positions of single bytes: the four of the root offset and the four of the
        // vtable distance. The bytes of the vtable are added next.
        std::vector<size_t> fields = {0, 1, 2, 3, root, root + 1, root + 2, root + 3};
        for (size_t offset = vtable; offset < vtable + vtableSize; ++offset)
            fields.push_back(offset);
        for (size_t field : fields) {
            for (uint8_t value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
                // Each trial starts from a fresh copy, so only one byte is changed at a time. If
                // the value equals the original byte, the model is intact and simply loads.
                std::vector<uint8_t> corrupt = bytes;
                corrupt[field] = value;
                std::unique_ptr<Interpreter> interpreter(
                    Interpreter::createFromBuffer(corrupt.data(), corrupt.size()));
                // Both a refusal and a load are accepted here. A model that loads must also get
                // through session creation and a resize without a crash.
                if (interpreter == nullptr) continue;
                Session* session = interpreter->createSession(ScheduleConfig());
                if (session != nullptr) interpreter->resizeSession(session);
            }
        }
        // The text is dropped, but the capture still has to end, because GoogleTest allows only
        // one stdout capture at a time and the next fixture starts another.
        testing::internal::GetCapturedStdout();
    }
}

}  // namespace
