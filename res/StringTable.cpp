/*
 * Maps a string id to its failure text by scanning a constant table in order.
 */
#include "res/StringTable.h"

namespace kivo {
namespace {

struct Entry {
  int id;
  const char* text;
};

constexpr Entry kStrings[] = {
    {IDS_CANT_OPEN_FILE, "Can't open the specified file."},
    {IDS_NO_PIT_PARTITION, "There is no PIT partition."},
    {IDS_WRITE_FAILED, "Complete(Write) operation failed."},
    {IDS_REPARTITION_FAILED, "Re-Partition operation failed."},
    {IDS_LOCK_FAILED, "Lock operation failed."},
    {IDS_DEVICEINFO_FAILED, "FAIL! (DeviceInfo)"},
    {IDS_FAIL_EXT4, "FAIL! (Ext4)"},
    {IDS_FAIL_SIZE, "FAIL! (Size)"},
    {IDS_FAIL_AUTH, "FAIL! (Auth)"},
    {IDS_FAIL_WRITE, "FAIL! (Write)"},
    {IDS_FAIL_ERASE, "FAIL! (Erase)"},
    {IDS_FAIL_WP, "FAIL! (WP)"},
};

}  // namespace

const char* LoadString(int id) {
  for (const Entry& e : kStrings) {
    if (e.id == id) return e.text;
  }
  // An id not in the table gives an empty string rather than null, so a caller can pass the result
  // straight to a %s format.
  return "";
}

}  // namespace kivo
