// The warp source as the graph assembles it: whole or not, and its values as shader numerals.

#include "composition/KyrWarpSource.h"

#include "platform/locale/KyrUnicode.h"
#include "platform/runtime/KyrHeap.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

namespace {

bool isBidirectionalMark(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C;
}

bool isDecimalMark(char32_t c) {
  return c == '.' || c == ',' || c == 0x066B;
}

bool isMinusSign(char32_t c) {
  return c == '-' || c == 0x2212;
}

// The literal pieces of the parameter block around its fifteen values, in KyrWarpParameter
// order: the block written with a marker in place of every value, cut at the markers.
// (The values stand in the block in the order of the parameters.)
const std::vector<std::string> &blockPieces() {
  static const std::vector<std::string> pieces = [] {
    double markers[KyrWarpParameter_Count];
    for (double &marker : markers)
      marker = NAN;  // written "nan", which no literal of the block holds
    KyrText block = KyrWarpShader_makeParameterBlock(markers);
    std::string text = block ? block : "";
    KyrRetain(block);
    KyrRelease(block);
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t marker; (marker = text.find("nan", start)) != std::string::npos; start = marker + 3)
      result.push_back(text.substr(start, marker - start));
    result.push_back(text.substr(start));
    return result;
  }();
  return pieces;
}

}  // namespace

bool KyrWarpSource_readValue(const char *text, size_t length, double *value) {
  if (!text)
    return false;
  std::u32string codePoints = KyrUnicode_codePointsFromUtf8(std::string_view(text, length), 0xFFFD);
  std::string numeral;
  bool hasDigit = false, hasMark = false;
  for (char32_t c : codePoints) {
    if (isBidirectionalMark(c))
      continue;
    if (isMinusSign(c) && numeral.empty()) {
      numeral += '-';
    } else if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
      numeral += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c)));
      hasDigit = true;
    } else if (isDecimalMark(c) && !hasMark && hasDigit) {
      numeral += '.';
      hasMark = true;
    } else {
      return false;
    }
  }
  if (!hasDigit || numeral.back() == '.')
    return false;
  // from_chars reads the C form whatever the process's locale.
  double result;
  auto end = numeral.data() + numeral.size();
  auto [pointer, error] = std::from_chars(numeral.data(), end, result);
  if (error != std::errc() || pointer != end || !std::isfinite(result))
    return false;
  *value = result;
  return true;
}

bool KyrWarpSource_read(KyrText source, double values[KyrWarpParameter_Count]) {
  if (!source)
    return false;
  const std::vector<std::string> &pieces = blockPieces();
  if (pieces.size() != KyrWarpParameter_Count + 1)
    return false;
  std::string_view text(source);
  if (text.substr(0, pieces[0].size()) != pieces[0])
    return false;
  size_t position = pieces[0].size();
  for (size_t i = 0; i < KyrWarpParameter_Count; ++i) {
    // A value runs to the first appearance of the literal after it: no value holds any of
    // these literals' first characters (';', ',', ')' followed by the next declaration).
    const std::string &next = pieces[i + 1];
    size_t end = text.find(next, position);
    if (end == std::string_view::npos ||
        !KyrWarpSource_readValue(text.data() + position, end - position, &values[i]))
      return false;
    position = end + next.size();
  }
  std::string_view rest = text.substr(position);
  size_t helperLength = strlen(KyrWarpShader_helperCode);
  return rest.substr(0, helperLength) == KyrWarpShader_helperCode &&
         rest.substr(helperLength) == KyrWarpShader_mainImageCode;
}

KyrText KyrWarpSource_makeCompilable(KyrText source) {
  double values[KyrWarpParameter_Count];
  if (!KyrWarpSource_read(source, values))
    return nullptr;
  return KyrWarpShader_makeSource(values);
}
