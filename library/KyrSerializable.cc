// The serializable base class and its registry of class names.

#include "library/KyrSerializable.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHeap.h"

#include <json-c/json.h>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <typeinfo>

const char *KyrSerializable__moduleDetails =
    "{\"title\":\"Serializable Object\",\"description\":\"Base class for serializable objects.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[]}";

namespace {

// Class name → maker. Made by the first registration (whichever module's static initialiser
// calls first: a function-local static is made once, safely, on first use) and never freed,
// so that nothing depends on the order in which modules are initialised or torn down.
std::map<std::string, KyrSerializable::MakeFromJson> &constructors() {
  static auto *constructors = new std::map<std::string, KyrSerializable::MakeFromJson>;
  return *constructors;
}

}  // namespace

bool KyrSerializable::registerSubclass(const char *type, MakeFromJson makeFromJson) {
  constructors()[type ? type : ""] = makeFromJson;
  return true;
}

KyrSerializable *KyrSerializable::makeFromJson(json_object *js) {
  json_object *typeJs;
  if (!json_object_is_type(js, json_type_object) || !json_object_object_get_ex(js, "type", &typeJs) ||
      !typeJs)
    return nullptr;
  // A type that is no string is looked up as its JSON text, which names no class.
  const char *type = json_object_is_type(typeJs, json_type_string)
                         ? json_object_get_string(typeJs)
                         : json_object_to_json_string_ext(typeJs, JSON_C_TO_STRING_PLAIN);
  const auto &registry = constructors();
  auto found = registry.find(type);
  if (found == registry.end() || !found->second)
    return nullptr;
  return found->second(js);
}

void KyrSerializable::destroy(void *object) { delete static_cast<KyrSerializable *>(object); }

KyrSerializable::KyrSerializable() {
  KyrRegisterF(this, KyrSerializable::destroy, __FILE__, __LINE__, "KyrSerializable", "this");
}

KyrSerializable::~KyrSerializable() = default;

json_object *KyrSerializable::getJson() const {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "type", json_object_new_string(getType().c_str()));
  return js;
}

std::string KyrSerializable::getType() const {
  int status = 0;
  char *name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string type = status == 0 && name ? name : "";
  free(name);
  return type;
}
