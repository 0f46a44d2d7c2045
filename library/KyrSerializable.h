#pragma once
// KyrSerializable: base class of objects that travel as JSON whose first member "type" names
// their class, and that are made again from such JSON through a registry of class names.
//
// Every object is a reference-counted heap value: the constructor registers it with the heap
// (count 0, unowned), holders retain it, and the last release deletes it through the virtual
// destructor. Nobody deletes one directly. Objects never change after construction.
//
// A registered subclass has a static `type` (its class name), a static makeFromJson that reads
// every member with a default for a missing key, and a registration at load:
//
//   static const bool registered =
//       KyrSerializable::registerSubclass(KyrUiThemeGroup::type, KyrUiThemeGroup::makeFromJson);
//
// The registry is made by its first registration, whichever module's initialiser runs first,
// and is only read afterwards (any thread, no lock); registering after start-up while other
// threads make objects is not supported.

#include <string>

struct json_object;

class KyrSerializable {
 public:
  typedef KyrSerializable *(*MakeFromJson)(struct json_object *js);

  /// The base has no class name of its own: the empty text.
  static constexpr const char *type = "";

  /// Stores the maker under the class name (a copy), replacing any maker stored under it.
  static bool registerSubclass(const char *type, MakeFromJson makeFromJson);
  /// A new, unowned object of the class that the member "type" names; NULL when the JSON is
  /// no object, its "type" is absent, null or not a string, or names no registered class.
  static KyrSerializable *makeFromJson(struct json_object *js);
  /// The heap's destroy function: deletes the object (NULL is ignored).
  static void destroy(void *object);

  KyrSerializable();
  KyrSerializable(const KyrSerializable &) = delete;
  KyrSerializable &operator=(const KyrSerializable &) = delete;

  /// A new JSON object the caller owns: {"type": getType()}, to which subclasses append their
  /// own members.
  virtual struct json_object *getJson() const;
  /// A new heap text the caller frees.
  virtual char *getSummary() const = 0;
  virtual bool operator==(const KyrSerializable &other) const = 0;
  virtual bool operator<(const KyrSerializable &other) const = 0;
  virtual ~KyrSerializable();

  /// The class name of the object's dynamic class ("KyrUiThemeButtonRounded"), from its
  /// run-time type; the empty text when it can't be demangled.
  std::string getType() const;
};

extern const char *KyrSerializable__moduleDetails;
