#pragma once
// What a console window's triggers hand over, kept for a test to read: each typed character,
// each word and each line, in order.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrText.h"

#include <string>
#include <vector>

namespace kyrtest::typed {

inline std::vector<std::string> characters, words, lines;

// Each text is new and unretained: kept as a copy, then freed.
inline void keep(std::vector<std::string> &into, KyrText text) {
  KyrRetain(text);
  into.push_back(text);
  KyrRelease(text);
}
inline void typedCharacter(KyrText text) {
  keep(characters, text);
}
inline void typedWord(KyrText text) {
  keep(words, text);
}
inline void typedLine(KyrText text) {
  keep(lines, text);
}

}  // namespace kyrtest::typed
