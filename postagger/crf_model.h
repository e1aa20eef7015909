// The CRF part-of-speech tagger.
#pragma once

#include <string>
#include <vector>

class CRF_Model {
  public:
    CRF_Model() = default;
    ~CRF_Model() = default;
    CRF_Model(const CRF_Model&) = delete;
    CRF_Model& operator=(const CRF_Model&) = delete;

    // Builds the model from its lines (label TAB feature TAB weight); false when it cannot.
    bool load_from_vector(std::vector<std::string> lines);
};
