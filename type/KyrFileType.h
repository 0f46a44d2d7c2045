#pragma once
// Kinds of file (audio, image, movie, ...) and the file-name extensions that belong to each.
// A value of the enumeration family (JSON form: the key, summary: the label); a plain value:
// retain and release do nothing.

#include "type/KyrText.h"

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrFileType_struct;
typedef struct KyrList_KyrFileType_struct *KyrList_KyrFileType;

enum KyrFileType : int32_t {
  KyrFileType_Any = 0,      ///< "any"
  KyrFileType_Audio = 1,    ///< "audio"
  KyrFileType_Image = 2,    ///< "image"
  KyrFileType_Mesh = 3,     ///< "mesh"
  KyrFileType_Movie = 4,    ///< "movie"
  KyrFileType_Scene = 5,    ///< "scene"
  KyrFileType_Folder = 6,   ///< "folder"
  KyrFileType_Feed = 7,     ///< "feed"
  KyrFileType_App = 8,      ///< "app"
  KyrFileType_Data = 9,     ///< "data"
  KyrFileType_Json = 10,    ///< "json"
  KyrFileType_Table = 11,   ///< "table"
  KyrFileType_Xml = 12,     ///< "xml"
};

extern const char *KyrFileType__moduleDetails;

KyrFileType KyrFileType_makeFromJson(struct json_object *js);
struct json_object *KyrFileType_getJson(KyrFileType value);
char *KyrFileType_getSummary(KyrFileType value);
char *KyrFileType_getString(KyrFileType value);
/// A new list in menu order: any, folder, app, audio, feed, image, json, mesh, movie, scene,
/// table, xml (data is not offered).
KyrList_KyrFileType KyrFileType_getAllowedValues(void);
void KyrFileType_retain(KyrFileType value);
void KyrFileType_release(KyrFileType value);

/// The type's extensions (lower case, without the dot) as a JSON array of strings, borrowed
/// from the process-wide table (neither freed nor kept by the caller); NULL for a type
/// without extensions (any, folder).
struct json_object *KyrFileType_getExtensions(KyrFileType type);
/// Whether the text after the path's last "." is one of the type's extensions, ignoring
/// ASCII case. Every path is of type any; a path without "." is of no other type.
bool KyrFileType_isFileOfType(KyrText path, KyrFileType type);
