// The engines of the targets that read requests through the whole engine: one per language over
// the resource directory the build writes beside the program (fuzz/make_corpora.py), so that no
// input pays for switching.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "module/engine.h"

namespace kelpie_fuzz {

// Starts an engine for each alias, in order; a language that does not start ends the process,
// naming the target.
inline std::vector<std::unique_ptr<TtsFrontendEngine>>* StartEngines(
    const char* target, const std::vector<const char*>& aliases) {
    const std::string resources = ProgramDir() + "/resources";
    auto* engines = new std::vector<std::unique_ptr<TtsFrontendEngine>>();
    for (const char* alias : aliases) {
        auto engine = std::make_unique<TtsFrontendEngine>();
        if (!engine->initialize(resources.c_str()) || !engine->set_lang_type(alias)) {
            std::fprintf(stderr, "%s: cannot start %s from %s\n", target, alias, resources.c_str());
            std::abort();
        }
        engines->push_back(std::move(engine));
    }
    return engines;
}

}  // namespace kelpie_fuzz
