/*
 * Empties language records in a fixed order: destroying a LanguageRecord runs its Release, which
 * hands the polyphone parts to ReleasePolyphoneModel, and LanguageData::Release destroys the
 * records one by one.
 */
#include "module/language/language_record.h"

#include <mecab.h>

void MecabModelDeleter::operator()(MeCab::Model* model) const { MeCab::deleteModel(model); }

void LanguageRecord::ReleasePolyphoneModel() {
    PolyphoneModel.reset();
    PolyNet.reset();
}

// May run again on an emptied record, as the destructor does after an explicit call: reset and
// clear do nothing there.
void LanguageRecord::Release() {
    Embedding.reset();
    PhoneSet.reset();
    PolyRules.reset();
    BreakRules.reset();
    ToneRules.reset();
    ErhuaRules.reset();
    ReleasePolyphoneModel();
    TrieDictA.reset();
    TrieDictB.reset();
    NetBreakModels.clear();
    TransfBreakModels.clear();
    BreakPostProcess.reset();
    SixByteTable.reset();
    CommaTrie.reset();
    StringA.reset();
    StringB.reset();
    AuxNet.reset();
    TnRules.reset();
    // The factory's tokenizer was built on the dictionary: the factory goes first.
    Segmenter = nullptr;
    SegFactory.reset();
    SegDict.reset();
    ExtraDict.reset();
    MecabModel.reset();
    PosTagger.reset();
    CharPhoneAlign.clear();
    // One loop takes only lists of the same type, so the float and int32_t vectors are cleared
    // separately below.
    for (auto* list : {&PosTags, &StringListA, &StringListB, &StringListC, &StringListD,
                       &PolyClassCounts, &ToneDataText}) {
        list->clear();
    }
    FloatVectorA.clear();
    FloatVectorB.clear();
    ToneData.clear();
    for (auto* map : {&Lexicon, &TabMapB, &ReplaceMap, &TabMapD, &EnLexicon, &TabMapF, &TabMapG}) {
        map->clear();
    }
}

// Popping from the back fixes the order, which clear() leaves open: of three records, 2 goes
// first, then 1, then 0. Stamp keeps its value.
void LanguageData::Release() {
    while (!Records.empty()) Records.pop_back();
    Count = 0;
}
