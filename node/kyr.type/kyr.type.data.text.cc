// Node class kyr.type.data.text: binary data read as UTF-8 text.

#include "node/kyr.type/kyr.type.data.text.h"

// Turns a block of bytes into text through KyrText_makeFromData, with a check of the size in
// front.
const char *kyr_type_data_text__moduleDetails =
    "{\"title\":\"Convert Data to Text\",\"description\":\"Reads binary data as UTF-8 text, up "
    "to its first zero byte.\",\"keywords\":[\"binary\",\"string\",\"utf8\"],\"version\":"
    "\"1.0.0\",\"dependencies\":[\"KyrData\",\"KyrText\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false},\"ports\":{\"inputs\":[{\"name\":\"data\",\"type\":\"KyrData\"}],"
    "\"outputs\":[{\"name\":\"text\",\"type\":\"KyrText\"}]}}";

// The size is tested before the cast, as a negative one would become a huge size_t.
void kyr_type_data_text__nodeEvent(KyrData data, KyrText *text) {
  *text = data.size > 0 ? KyrText_makeFromData(data.data, size_t(data.size)) : nullptr;
}
