// File types: which paths belong to which type, and the extension table.

#include "type/KyrFileType.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// An extension may belong to several types: a.gif counts as image and as movie, song.mp2 as audio
// and as movie. Case does not matter, and only the end of the path decides, so the dot in
// photos.old/readme gives no extension. Any accepts all paths, even null, while a value outside
// the enum such as 77 matches nothing.
TEST(KyrFileType, TellsFilesByExtension) {
  struct Case {
    const char *path;
    KyrFileType type;
    bool is;
  } cases[] = {
      {"Photo.JPG", KyrFileType_Image, true},
      {"movie.MP4", KyrFileType_Movie, true},
      {"a.gif", KyrFileType_Image, true},
      {"a.gif", KyrFileType_Movie, true},
      {"song.mp2", KyrFileType_Audio, true},
      {"song.mp2", KyrFileType_Movie, true},
      {"scan.raw", KyrFileType_Scene, true},
      {"/Applications/Player.app/", KyrFileType_App, true},
      {"/Applications/Player.app", KyrFileType_App, true},
      {"photos.old/readme", KyrFileType_Image, false},
      {"README", KyrFileType_Any, true},
      {"", KyrFileType_Any, true},
      {nullptr, KyrFileType_Any, true},
      {nullptr, KyrFileType_Image, false},
      {"pictures", KyrFileType_Folder, false},
      {"pictures.folder", KyrFileType_Folder, false},
      {"table.TSV", KyrFileType_Table, true},
      {"feed.rdf", KyrFileType_Feed, true},
      {"mesh.data", KyrFileType_Mesh, true},
      {"profile.icc", KyrFileType_Data, true},
      {"x.json", KyrFileType_Json, true},
      {"x.json", KyrFileType_Xml, false},
      {"archive.tar.gz", KyrFileType_Any, true},
      {"archive.tar.gz", KyrFileType_Data, false},
      {"trailing.", KyrFileType_Image, false},
      {"x.png", static_cast<KyrFileType>(77), false},
  };
  // The path is swapped for a text when null, because streaming a null char pointer is not
  // allowed.
  for (const Case &c : cases)
    EXPECT_EQ(KyrFileType_isFileOfType(c.path, c.type), c.is) << (c.path ? c.path : "NULL") << " " << c.type;
}

// Pins the length and both ends of each list, so adding an extension means updating its count
// here, and its first or last entry if the ends move. App lists both app and app/, in line with
// the two bundle paths accepted above, with and without the closing slash.
TEST(KyrFileType, ExtensionTable) {
  struct Case {
    KyrFileType type;
    size_t count;
    const char *first, *last;
  } cases[] = {
      {KyrFileType_Audio, 10, "wav", "amr"}, {KyrFileType_Image, 22, "png", "pct"},
      {KyrFileType_Mesh, 1, "data", "data"}, {KyrFileType_Movie, 13, "mov", "webm"},
      {KyrFileType_Scene, 34, "3ds", "stl"}, {KyrFileType_Feed, 2, "rss", "rdf"},
      {KyrFileType_App, 2, "app", "app/"},   {KyrFileType_Data, 2, "icc", "txt"},
      {KyrFileType_Json, 1, "json", "json"}, {KyrFileType_Table, 2, "csv", "tsv"},
      {KyrFileType_Xml, 1, "xml", "xml"},
  };
  for (const Case &c : cases) {
    // The array is not put back after use, since repeated calls for one type hand out the same
    // object.
    json_object *extensions = KyrFileType_getExtensions(c.type);
    // Stops the test on a wrong type, as the length and index calls below need an array.
    ASSERT_EQ(json_object_get_type(extensions), json_type_array) << c.type;
    size_t count = json_object_array_length(extensions);
    EXPECT_EQ(count, c.count) << c.type;
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(extensions, 0)), c.first);
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(extensions, count - 1)), c.last);
  }
  EXPECT_EQ(KyrFileType_getExtensions(KyrFileType_Any), nullptr);
  EXPECT_EQ(KyrFileType_getExtensions(KyrFileType_Folder), nullptr);
  EXPECT_EQ(KyrFileType_getExtensions(static_cast<KyrFileType>(-3)), nullptr);  // reads as any
}

TEST(KyrFileType, ParsesTheTableOnceFromAnyThread) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element without a lock.
  std::vector<json_object *> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 100; ++k)
        EXPECT_TRUE(KyrFileType_isFileOfType("clip.mov", KyrFileType_Movie));
      seen[i] = KyrFileType_getExtensions(KyrFileType_Movie);
    });
  // Joining first makes all writes to seen visible to the comparison below.
  for (std::thread &t : threads)
    t.join();
  for (json_object *extensions : seen)
    EXPECT_EQ(extensions, seen[0]);
}

}  // namespace
