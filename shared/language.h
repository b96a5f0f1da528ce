#pragma once

#include <string>
#include <vector>

namespace quorvane {

// The user's preferred languages, most preferred first: the entries of LANGUAGE, else the
// first of LC_ALL, LC_MESSAGES, LANG that is set. Empty when none is set.
std::vector<std::string> preferredSystemLanguages();

// "system" language rule: Chinese when the first preferred language starts with "zh"
// (also when there is none); "C" and "POSIX" are English.
bool systemPrefersChinese();

}  // namespace quorvane
