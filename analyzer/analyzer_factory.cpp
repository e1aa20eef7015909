/*
 * Turns a numeric language type id into a new analyser object by indexing a table of plain
 * function pointers and calling the entry found. The table position is the id, so entries cannot
 * be reordered or removed without changing which class an id gets. Several ids share one class, so
 * the class of the result does not tell which id was asked for. No state is kept between calls,
 * and the caller owns the object returned.
 */
#include "analyzer/analyzer_factory.h"

#include <array>

#include "analyzer/byte_analyzer.h"
#include "analyzer/cantonese_analyzer.h"
#include "analyzer/english_analyzer.h"
#include "analyzer/japanese_analyzer.h"
#include "analyzer/mandarin_analyzer.h"
#include "analyzer/mixed_analyzer.h"

namespace {

using Maker = std::unique_ptr<ILocaleTextAnalyzer> (*)();

// Every instantiation has the same signature whatever the class, so its address fits the Maker
// type and can stand in a constexpr table.
template <class Analyzer>
std::unique_ptr<ILocaleTextAnalyzer> Make() {
    return std::make_unique<Analyzer>();
}

// Indexed by language type id.
constexpr std::array<Maker, 32> kAnalyzerOfType = {
    Make<LocaleTextAnalyzerPhone97>,     // 0 Chinese
    Make<LocaleTextAnalyzerEnUS>,        // 1 English
    Make<LocaleTextAnalyzerPhone97>,     // 2 ChEnMix
    Make<LocaleTextAnalyzerEnGB>,        // 3 British
    Make<LocaleTextAnalyzerZhHK>,        // 4 Cantonese
    Make<LocaleTextAnalyzerPinYin>,      // 5 PinYin
    Make<LocaleTextAnalyzerZhSC>,        // 6 Sichuan
    Make<LocaleTextAnalyzerEngbCnMix>,   // 7 EngbCnMix
    Make<LocaleTextAnalyzerJaJP>,        // 8 Japanese
    Make<LocaleTextAnalyzerZhSH>,        // 9 WuuShangHai
    Make<LocaleTextAnalyzerZhHKNeural>,  // 10 CantoneseNeural
    Make<LocaleTextAnalyzerIdID>,        // 11 Indonesian
    Make<LocaleTextAnalyzerMsMY>,        // 12 Malay
    Make<LocaleTextAnalyzerTlPH>,        // 13 Filipino
    Make<LocaleTextAnalyzerHKNeural>,    // 14 HKCantoneseNeural
    Make<LocaleTextAnalyzerViVN>,        // 15 Vietnamese
    Make<LocaleTextAnalyzerThTH>,        // 16 Thai
    Make<LocaleTextAnalyzerPhone97>,     // 17 EnglishCharPhone
    Make<LocaleTextAnalyzerKoKR>,        // 18 Korean
    Make<LocaleTextAnalyzerRuRU>,        // 19 Russian
    Make<LocaleTextAnalyzerEsES>,        // 20 Spanish
    Make<LocaleTextAnalyzerItIT>,        // 21 Italian
    Make<LocaleTextAnalyzerFrFR>,        // 22 French
    Make<LocaleTextAnalyzerDeDE>,        // 23 German
    Make<LocaleTextAnalyzerPinYin>,      // 24 PinYinFp
    Make<LocaleTextAnalyzerArSA>,        // 25 Arabic
    Make<LocaleTextAnalyzerPinYin>,      // 26 PinYinVG
    Make<LocaleTextAnalyzerEnUS>,        // 27 EnglishVG
    Make<LocaleTextAnalyzerPinYin>,      // 28 PinYinVGML
    Make<LocaleTextAnalyzerEnUS>,        // 29 EnglishVGML
    Make<LocaleTextAnalyzerPtPT>,        // 30 Portuguese
    Make<LocaleTextAnalyzerEnusCnMix>,   // 31 EnusCnMix
};

}  // namespace

std::unique_ptr<ILocaleTextAnalyzer> CreateLocaleTextAnalyzer(int32_t type_id) {
    // Ids 0 to 31 pass; -1 and 32 both take the fallback. The sign is tested before the cast to an
    // unsigned type.
    if (type_id < 0 || static_cast<std::size_t>(type_id) >= kAnalyzerOfType.size()) {
        // An unknown id therefore still gives a usable object, of the class that ids 0, 2 and 17
        // get, and not null.
        return Make<LocaleTextAnalyzerPhone97>();
    }
    return kAnalyzerOfType[type_id]();
}
