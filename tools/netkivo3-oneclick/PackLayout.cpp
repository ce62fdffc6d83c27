#include "PackLayout.h"

#include "session/OneClickTrailer.h"

namespace kivo::oneclick {

bool PlanLayout(std::uint64_t exeSize, const std::array<std::uint64_t, kPackRoles>& fileSizes,
                std::uint64_t pitSize, PackLayout* layout, std::string* error) {
  PackLayout plan;
  std::uint64_t end = 0;
  // Adds a part at the end; false once the file would pass the limit. Checked
  // before adding, so no sum can wrap.
  auto append = [&end](std::uint64_t size, std::uint64_t* offset) {
    if (size > kMaxPackedSize - end) return false;
    if (offset) *offset = end;
    end += size;
    return true;
  };
  bool fits = append(exeSize, nullptr);
  for (int role = 0; fits && role < kPackRoles; ++role) {
    if (fileSizes[role] != 0) fits = append(fileSizes[role], &plan.fileOffset[role]);
  }
  if (fits && pitSize != 0) fits = append(pitSize, &plan.pitOffset);
  if (fits) fits = append(OneClickTrailer::kSize, &plan.trailerOffset);
  if (!fits) {
    *error = "the one-click executable would be 4 GiB or larger; its offsets are 32-bit";
    return false;
  }
  plan.total = end;
  *layout = plan;
  return true;
}

}  // namespace kivo::oneclick
