#pragma once
// HTML to plain text, on libxml2's HTML parser and XPath.
//
// At load the module initialises libxml2 and routes its structured errors, for the whole
// process, to the log ("Error: <message> (line <n>)").

#include "type/KyrText.h"

extern const char *KyrTextHtml__moduleDetails;

/// The text content of `text` read as HTML: markup, style sheets and scripts go, entities are
/// decoded. A text holding neither "&" nor "<" comes back as a copy, unparsed. Malformed HTML
/// gives the parser's best effort. NULL gives NULL, and so does a text that can't be parsed
/// at all; a document without a root element gives the empty text. Any thread.
KyrText KyrText_removeHtml(KyrText text);
