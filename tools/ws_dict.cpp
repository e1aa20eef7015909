// Writes the segmenter's dictionary files.
//
//   ws_dict [--version TEXT] [--tags MODEL] [--simplified] [--unchecked] TABLE... OUT
//           a core dictionary from readable word tables (tools/word_table.h), one after another
//   ws_dict [--version TEXT] --user LIST OUT
//           a user lexicon from a plain word list, one word a line
//
// A table line that no lookup could use is refused by its table and line (word_table.h says which);
// --tags MODEL checks the part-of-speech tags against the tagger's model (a segmenter's
// "pos.hmm") rather than the segmenter's tag names; --simplified names the words in traditional
// characters that analysers which simplify the text first never find; --unchecked stores such
// lines as written, for the tables that test the dictionary's readers. Tables, lists and the model
// are read as editors save them, through the checked open: one that cannot be read is refused in
// one line on standard error that names it and why, as an OUT that cannot be written is. On a
// terminal, a line on standard error every few seconds counts the words of a long table. OUT is
// written beside its place and renamed into it once complete (tools/written_aside.h).
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/pos_tagger.h"
#include "tools/table_text.h"
#include "tools/word_table.h"
#include "tools/written_aside.h"

namespace {

int Fail(const std::string& message) {
    PrintErrLine("ws_dict: " + message);
    return 1;
}

// "ws_dict: TABLE: 120000 of 1103088 words", a whole line every few seconds of a long table and
// one when the table is done, when standard error is a terminal; nothing otherwise, nor for a
// table too short to wait for (the demo writes dozens of them). Whole lines, so that builds side
// by side on one terminal (tools/make_demo_resources.py) keep theirs apart.
class Progress {
  public:
    static constexpr size_t kCountedWords = 10000;

    explicit Progress(const std::string& path)
        : path_(path), on_(isatty(2) != 0), last_(std::chrono::steady_clock::now()) {}

    void operator()(size_t done, size_t total) {
        if (!on_ || total < kCountedWords) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - last_ < std::chrono::seconds(5)) return;
        last_ = now;
        PrintErrLine("ws_dict: " + path_ + ": " + std::to_string(done) + " of " +
                     std::to_string(total) + " words");
    }

  private:
    std::string path_;
    bool on_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string version = "lorvane ws_dict 1.0";
    bool user = false;
    std::string tags;
    WordTableOptions options;
    std::vector<std::string> paths;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--user") == 0) {
            user = true;
        } else if (std::strcmp(argv[i], "--simplified") == 0) {
            options.simplified = true;
        } else if (std::strcmp(argv[i], "--unchecked") == 0) {
            options.check = false;
        } else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else if (std::strcmp(argv[i], "--tags") == 0 && i + 1 < argc) {
            tags = argv[++i];
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            usage = true;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (usage || paths.size() < 2 || (user && paths.size() != 2) || version.empty() ||
        version.size() >= 32) {
        PrintErrLine(
            "usage: ws_dict [--version TEXT] [--tags MODEL] [--simplified] [--unchecked] "
            "TABLE... OUT");
        PrintErrLine("       ws_dict [--version TEXT] --user LIST OUT");
        return 2;
    }
    const std::string out = paths.back();
    paths.pop_back();
    ws::DATDict dict;
    if (user) {
        // The builder has said why, naming the list.
        if (!ws::UserDictBuilder().buildUserDict(dict, paths[0], ws::ValueParser())) {
            return Fail("no user lexicon made from " + paths[0]);
        }
    } else {
        ws::CoreDict none;
        ws::PosTagger model;
        if (!tags.empty()) {
            std::string error;
            std::optional<std::string> text = ReadTableText(tags, error, ws::kMaxPosModelBytes);
            if (!text) return Fail(error);
            // The tagger has said why, naming the model.
            if (model.initFromModel(&none, tags.c_str(), std::move(*text)) != 0) {
                return Fail("no tags read from " + tags);
            }
            options.model = &model;
        }
        WordTableReader reader(dict, options);
        for (const std::string& path : paths) {
            std::string error;
            const std::optional<std::string> table = ReadTableText(path, error);
            if (!table) return Fail(error);
            Progress progress(path);
            error = reader.Add(path, *table, std::ref(progress));
            if (!error.empty()) return Fail(error);
        }
        for (const std::string& line : reader.Finish()) PrintErrLine("ws_dict: " + line);
    }
    dict.setVersion(version.c_str());
    std::string why;
    if (!WriteAside(
            out, [&](const std::string& path) { return dict.writeDict(path.c_str()) == 0; },
            &why)) {
        PrintErrLine(CannotWrite("ws_dict", out, why));
        return 1;
    }
    return 0;
}
