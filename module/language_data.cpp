#include "module/language_data.h"

int32_t LoadLanguageData(LanguageData& data, const char* directory) {
    // The reader of the language-data file is not part of this build yet.
    (void)data;
    (void)directory;
    return 1;
}
