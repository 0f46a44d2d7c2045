// File types: keys, labels, menu order and the extension table.

#include "type/KyrFileType.h"

#include "platform/dispatch/KyrDispatch.h"
#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrFileType.h"

#include <strings.h>

#include <iterator>

// Gives each file type a key that serves twice: as its JSON form and as the name under which its
// extensions stand in a JSON table. KyrFileType_isFileOfType cuts the extension from a path and
// searches the array that KyrFileType_getExtensions returns, which parses the table on the first
// call. The types overlap, so one path can match several: "gif" is listed for both image and
// movie.
const char *KyrFileType__moduleDetails =
    "{\"title\":\"File Type\",\"description\":\"The type of information in a file.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrFileType\"]}";

/// Each type's extensions, lower case and without the dot; movies take Matroska and WebM too,
/// which the decoders play. (The last member's trailing comma is accepted by json-c's lenient
/// parser.)
const char *KyrFileType_extensionsJSON =
    "{"
    "\"audio\":[\"wav\",\"aif\",\"aiff\",\"mp3\",\"mp2\",\"aac\",\"m4a\",\"ac3\",\"3gp\",\"amr\"],"
    "\"image\":[\"png\",\"jpeg\",\"jpg\",\"gif\",\"bmp\",\"exr\",\"hdr\",\"psd\",\"raw\",\"cr2\",\"dng\","
    "\"dcr\",\"nef\",\"raf\",\"mos\",\"kdc\",\"tif\",\"tiff\",\"tga\",\"targa\",\"webp\",\"pct\"],"
    "\"mesh\":[\"data\"],"
    "\"movie\":[\"mov\",\"avi\",\"dv\",\"mpeg\",\"mpg\",\"mp2\",\"m4v\",\"mp4\",\"ogv\",\"gif\",\"qt\",\"mkv\",\"webm\"],"
    "\"scene\":[\"3ds\",\"dae\",\"obj\",\"dxf\",\"ply\",\"lwo\",\"lxo\",\"ac3d\",\"ms3d\",\"cob\",\"scn\","
    "\"irr\",\"irrmesh\",\"mdl\",\"md2\",\"md3\",\"pk3\",\"mdc\",\"md5\",\"m3\",\"smd\",\"ter\",\"raw\","
    "\"b3d\",\"q3d\",\"q3s\",\"nff\",\"off\",\"3dgs\",\"hmp\",\"ndo\",\"fbx\",\"blend\",\"stl\"],"
    "\"feed\":[\"rss\",\"rdf\"],"
    "\"app\":[\"app\",\"app/\"],"
    "\"data\":[\"icc\",\"txt\"],"
    "\"json\":[\"json\"],"
    "\"table\":[\"csv\",\"tsv\"],"
    "\"xml\":[\"xml\"],"
    "}";

/// The parsed table: made once, on first use, and only read afterwards.
json_object *KyrFileType_extensions = nullptr;
// dispatch_once needs this flag in static storage and zero at the start.
dispatch_once_t KyrFileType_extensionsInitialized = 0;

namespace {

// Keys must equal the names in the extension table, or that type's lookup finds nothing.
const KyrEnumerationMember members[] = {
    {KyrFileType_Any, "any", "Any File"},
    {KyrFileType_Audio, "audio", "Audio"},
    {KyrFileType_Image, "image", "Image"},
    {KyrFileType_Mesh, "mesh", "Projection Mesh"},
    {KyrFileType_Movie, "movie", "Movie"},
    {KyrFileType_Scene, "scene", "Scene"},
    {KyrFileType_Folder, "folder", "Folder"},
    {KyrFileType_Feed, "feed", "Feed"},
    {KyrFileType_App, "app", "App"},
    {KyrFileType_Data, "data", "Data"},
    {KyrFileType_Json, "json", "JSON"},
    {KyrFileType_Table, "table", "Table"},
    {KyrFileType_Xml, "xml", "XML"},
};

// Data is missing only from this list; its entry in members still lets it be read and written.
const int32_t menu[] = {
    KyrFileType_Any,   KyrFileType_Folder, KyrFileType_App,  KyrFileType_Audio,
    KyrFileType_Feed,  KyrFileType_Image,  KyrFileType_Json, KyrFileType_Mesh,
    KyrFileType_Movie, KyrFileType_Scene,  KyrFileType_Table, KyrFileType_Xml,
};

// Unmatched JSON reads as Any, the type that accepts every path.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrFileType_Any, "any", "Any File",
    menu, std::size(menu)};

}  // namespace

KyrFileType KyrFileType_makeFromJson(json_object *js) { return static_cast<KyrFileType>(enumeration.makeFromJson(js)); }

json_object *KyrFileType_getJson(KyrFileType value) { return enumeration.getJson(value); }

char *KyrFileType_getSummary(KyrFileType value) { return enumeration.getSummary(value); }

char *KyrFileType_getString(KyrFileType value) { return enumeration.getString(value); }

KyrList_KyrFileType KyrFileType_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrFileType>(KyrListCreate_KyrFileType, KyrListAppendValue_KyrFileType);
}

void KyrFileType_retain(KyrFileType) {}

void KyrFileType_release(KyrFileType) {}

json_object *KyrFileType_getExtensions(KyrFileType type) {
  // Callers that arrive during the first parse wait for it to finish, so none sees a half-made
  // table.
  dispatch_once(&KyrFileType_extensionsInitialized,
                [] { KyrFileType_extensions = json_tokener_parse(KyrFileType_extensionsJSON); });
  json_object *extensions = nullptr;
  // The number is turned into its key first: Movie (4) becomes "movie" and finds that array.
  // Folder has no entry, so the result stays NULL.
  json_object_object_get_ex(KyrFileType_extensions, enumeration.keyOf(type), &extensions);
  return extensions;
}

// Any is answered before the path is looked at, so even a NULL path passes.
bool KyrFileType_isFileOfType(KyrText path, KyrFileType type) {
  if (type == KyrFileType_Any)
    return true;
  // The search covers the whole path, not just the last component: "a.tar.gz" yields "gz", and
  // "Foo.app/" yields "app/", which is why the app type lists the form with a slash.
  const char *dot = path ? strrchr(path, '.') : nullptr;
  if (!dot)
    return false;
  const char *extension = dot + 1;
  json_object *extensions = KyrFileType_getExtensions(type);
  // A type without an array gets a count of 0 and matches nothing. Otherwise the comparison
  // ignores case, so "clip.MOV" matches "mov".
  size_t count = json_object_get_type(extensions) == json_type_array ? json_object_array_length(extensions) : 0;
  for (size_t i = 0; i < count; ++i)
    if (!strcasecmp(extension, json_object_get_string(json_object_array_get_idx(extensions, i))))
      return true;
  return false;
}
