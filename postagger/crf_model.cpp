#include "postagger/crf_model.h"

#include "common/messages.h"

bool CRF_Model::load_from_vector(std::vector<std::string> lines) {
    PrintErrLine("part-of-speech tagger models are not supported yet");
    return false;
}
