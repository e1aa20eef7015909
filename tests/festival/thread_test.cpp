// Festival from other threads, through whole engines over the demo's resources, in a process of
// its own. Festival starts here on one of several workers that start engines at once: the calls
// that follow, on the main thread and on others, must all answer the same.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "module/engine.h"
#include "tests/support/test_paths.h"

namespace {

std::string DemoDir() { return kelpie_test::BinaryDir() + "/tests/festival/demo"; }

struct Case {
    const char* alias;
    const char* text;
};

// English of both kinds, and Mandarin whose Latin words go to the inner English analyser.
const Case kCases[] = {
    {"enus", "Hello, world. The butter is in the tray."},
    {"engb", "Hello, world. The butter is in the tray."},
    {"zhcn", "很好abc。我用Python写code。"},
};

// One engine per language, each answering its text `rounds` times, on the calling thread.
std::vector<std::string> Answers(int rounds) {
    std::vector<std::string> answers;
    for (const Case& c : kCases) {
        TtsFrontendEngine engine;
        if (!engine.initialize(DemoDir().c_str()) || !engine.set_lang_type(c.alias)) {
            answers.push_back(std::string("no engine for ") + c.alias);
            continue;
        }
        for (int round = 0; round < rounds; ++round) {
            answers.push_back(engine.gen_tacotron_symbols(c.text));
            answers.push_back(engine.get_qmx_extra_info(c.text, "finalpron"));
        }
    }
    return answers;
}

std::vector<std::string> AnswersOnAWorker(int rounds) {
    std::vector<std::string> answers;
    std::thread worker([&answers, rounds] { answers = Answers(rounds); });
    worker.join();
    return answers;
}

// Engines on several workers at once: one of them starts Festival, the others find it started.
class StartOnAWorker : public testing::Environment {
  public:
    void SetUp() override {
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([] { TtsFrontendEngine().initialize(DemoDir().c_str()); });
        }
        for (std::thread& worker : workers) worker.join();
    }
};
testing::Environment* const kStart = testing::AddGlobalTestEnvironment(new StartOnAWorker);

TEST(FestivalThreads, WorkersOneAfterAnotherAnswerAsTheMainThread) {
    const std::vector<std::string> main = Answers(1);
    ASSERT_EQ(main.size(), 6u);
    // The English words are there: Festival answered.
    EXPECT_NE(main[1].find("HH AH0 . L OW1"), std::string::npos) << main[1];
    EXPECT_NE(main[2].find("{hh$tone0$s_begin$word_begin"), std::string::npos) << main[2];
    EXPECT_NE(main[5].find("hen2 hao3 / AE1 B K /"), std::string::npos) << main[5];
    EXPECT_EQ(AnswersOnAWorker(1), main);
    EXPECT_EQ(AnswersOnAWorker(1), main);
}

TEST(FestivalThreads, SeveralEnginesAtOnceAnswerAsOneAlone) {
    constexpr int kRounds = 3;
    const std::vector<std::string> alone = Answers(kRounds);
    std::vector<std::vector<std::string>> answers(4);
    std::vector<std::thread> workers;
    for (auto& slot : answers) workers.emplace_back([&slot] { slot = Answers(kRounds); });
    for (std::thread& worker : workers) worker.join();
    for (const auto& each : answers) EXPECT_EQ(each, alone);
}

}  // namespace
