// A stable text form of the loaded language data for table tests: one line per field that holds
// something, in the record's field order, strings quoted.
#pragma once

#include <string>

#include "module/language/language_record.h"

std::string DumpLanguageData(const LanguageData& data);
