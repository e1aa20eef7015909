#include "module/language/language_data.h"

int32_t StartLanguageResources(LanguageData& data, const std::string& directory) {
    // Nothing outside the file is started yet: no word segmenter, Festival or Japanese
    // dictionary.
    return 0;
}
