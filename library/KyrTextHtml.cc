#include "library/KyrTextHtml.h"

#include "common/KyrLog.h"

#include <libxml/HTMLparser.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstring>
#include <string>
#include <vector>

const char *KyrTextHtml__moduleDetails =
    "{\"title\":\"KyrTextHtml\",\"dependencies\":[\"xml2\",\"z\",\"KyrText\"]}";

namespace {
// Set while this thread parses HTML: the parse's own error reports are what the parser
// options turn off, but libxml2 still hands them to a process-wide structured handler.
thread_local bool parsingHtml = false;

bool isParseReport(const xmlError *error) {
  return parsingHtml && error->code != XML_ERR_NO_MEMORY &&
         (error->domain == XML_FROM_HTML || error->domain == XML_FROM_PARSER ||
          error->domain == XML_FROM_I18N || error->domain == XML_FROM_IO);
}
}  // namespace

/// libxml2's structured errors, for the whole process: to the log.
static void KyrXmlError(void *, xmlErrorPtr error) {
  if (!error || isParseReport(error)) return;
  std::string message = error->message ? error->message : "";
  if (!message.empty() && message.back() == '\n') message.pop_back();
  KYR_LOG("Error: %s (line %i)", message.c_str(), error->line);
}

namespace {

// Runs at load: libxml2 initialised once, its errors routed to the log on the loading thread
// and, as the default, on every thread that uses libxml2 later.
struct XmlInitialiser {
  XmlInitialiser() {
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, KyrXmlError);
    xmlThrDefSetStructuredErrorFunc(nullptr, KyrXmlError);
  }
} xmlInitialiser;

// Recover from malformed markup, and report neither errors nor warnings of the parse.
const int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

htmlDocPtr parse(KyrText text) {
  parsingHtml = true;
  htmlDocPtr document =
      htmlReadDoc(reinterpret_cast<const xmlChar *>(text), "", "UTF-8", parseOptions);
  parsingHtml = false;
  return document;
}

/// Takes every style sheet and script out of the document. False when XPath fails.
bool removeStylesAndScripts(xmlDocPtr document) {
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  if (!context) return false;
  xmlXPathObjectPtr found =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("//style|//script"), context);
  if (!found) {
    xmlXPathFreeContext(context);
    return false;
  }
  // All are unlinked before any is freed, so that no node is freed twice should one of them
  // lie inside another.
  std::vector<xmlNodePtr> nodes;
  if (xmlNodeSetPtr set = found->nodesetval)
    for (int i = 0; i < set->nodeNr; ++i) nodes.push_back(set->nodeTab[i]);
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  for (xmlNodePtr node : nodes) xmlUnlinkNode(node);
  for (xmlNodePtr node : nodes) xmlFreeNode(node);
  return true;
}

}  // namespace

KyrText KyrText_removeHtml(KyrText text) {
  if (!text) return nullptr;
  if (!std::strchr(text, '&') && !std::strchr(text, '<')) return KyrText_make(text);

  htmlDocPtr document = parse(text);
  if (!document) document = parse(text);
  if (!document) return nullptr;

  KyrText plain = nullptr;
  if (removeStylesAndScripts(document)) {
    xmlChar *content = nullptr;
    if (xmlNodePtr root = xmlDocGetRootElement(document)) content = xmlNodeGetContent(root);
    plain = KyrText_make(content ? reinterpret_cast<const char *>(content) : "");
    xmlFree(content);
  }
  xmlFreeDoc(document);
  return plain;
}
