// Builds the segmenter's CRF model file from its three text inputs.
//
//   ws_crf WEIGHTS FEATURES TEMPLATES OUT
//
// WEIGHTS: one weight per line (weight number = line number from 0). TEMPLATES: the template
// count, then "id slot" lines. FEATURES: "C T", then "number template:text" lines (T weights from
// that number for the feature's row) and one "number L" line (the T x T transitions). OUT is
// written beside its place and renamed into it once complete (tools/written_aside.h).
#include <string>

#include "common/messages.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "tools/written_aside.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        PrintErrLine("usage: ws_crf WEIGHTS FEATURES TEMPLATES OUT");
        return 2;
    }
    vex_crf::CrfModel model;
    const bool built = WriteAside(argv[4], [&](const std::string& path) {
        return model.BuildModel(argv[1], argv[2], argv[3], path.c_str()) == 0;
    });
    return built ? 0 : 1;
}
