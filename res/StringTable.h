// The program's string table: the failure texts that sessions report, by id.
#pragma once

namespace kivo {

enum StringId : int {
  IDS_CANT_OPEN_FILE = 103,
  IDS_NO_PIT_PARTITION = 104,
  IDS_WRITE_FAILED = 105,
  IDS_REPARTITION_FAILED = 106,
  IDS_LOCK_FAILED = 110,
  IDS_DEVICEINFO_FAILED = 112,
  IDS_FAIL_EXT4 = 113,
  IDS_FAIL_SIZE = 114,
  IDS_FAIL_AUTH = 115,
  IDS_FAIL_WRITE = 116,
  IDS_FAIL_ERASE = 117,
  IDS_FAIL_WP = 118,
};

// Reported for a firmware file or image the station cannot write (not a string-table
// entry: the text is the same in every language).
constexpr const char* kNotSupportedText = "Fail : Not supported files";
// Reported for a chosen firmware file in which no image is found.
constexpr const char* kNoImageText = "Fail : No image in the file";
// Reported when the configured packet size cannot carry a transfer.
constexpr const char* kBadPacketSizeText = "Fail : Packet size is not usable";

// The text of id; an empty text for an id the table does not hold.
const char* LoadString(int id);

}  // namespace kivo
