// The chosen role files of a run as the records keep them: name, size, SHA-256
// (through the station's digest cache) and the MD5 that an ".md5" trailer names.
// Owner thread of the front end, before a run starts: it may read whole files.
#pragma once

#include <string>
#include <vector>

#include "app/RunChoices.h"
#include "records/DeviceRecord.h"
#include "records/FileDigests.h"

namespace kivo::observer {

// False (with error) when a chosen file cannot be read.
[[nodiscard]] bool DescribeRunFiles(const RunChoices& choices, records::DigestCache& digests,
                      std::vector<records::RecordFile>* files, std::string* error);

// The 32 hex digits of the md5sum trailer of an ".md5" file, lower case; empty when
// the file has none that reads as one.
std::string TrailerMd5(const std::string& path);

records::RunOptions OptionsOf(const RunChoices& choices);

}  // namespace kivo::observer
