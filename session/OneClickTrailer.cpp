/*
 * Finds the one-click trailer at the end of a file. ReadOneClickTrailer reads the last kSize bytes
 * and accepts them only when HasSignature matches, and ProgramIsOneClick applies this to the
 * running executable. SetSignature writes the form that HasSignature checks.
 */
#include "session/OneClickTrailer.h"

#include "platform/File.h"
#include "platform/SelfPath.h"

namespace kivo {

bool OneClickTrailer::HasSignature() const {
  const unsigned char* p = bytes.data() + kSignatureOffset;
  const std::size_t units = kSignatureBytes / 2;
  std::size_t i = 0;
  for (; i < units; ++i) {
    // Each UTF-16LE unit is two bytes, low byte first. A unit above 0xFF can never equal the
    // one-byte expected character, so wider text fails.
    unsigned unit = p[2 * i] | (p[2 * i + 1] << 8);
    unsigned expected = static_cast<unsigned char>(kSignature[i]);
    if (unit != expected) return false;
    // Matching the terminator completes the match. A longer text in the field fails at its first
    // extra unit, where the expected value is 0.
    if (unit == 0) return true;
    if (i + 1 == sizeof kSignature) return false;
  }
  return false;  // no terminator inside the field
}

void OneClickTrailer::SetSignature() {
  unsigned char* p = bytes.data() + kSignatureOffset;
  for (std::size_t i = 0; i < kSignatureBytes / 2; ++i) {
    // Units past the signature and its terminator are zeroed, so the whole 64-byte field is
    // written.
    unsigned char c = i < sizeof kSignature ? static_cast<unsigned char>(kSignature[i]) : 0;
    p[2 * i] = c;
    p[2 * i + 1] = 0;
  }
}

bool ReadOneClickTrailer(const platform::File& file, OneClickTrailer* trailer) {
  trailer->bytes.fill(0);
  const std::int64_t size = file.Size();
  if (size < static_cast<std::int64_t>(OneClickTrailer::kSize)) return false;
  if (file.ReadAt(static_cast<std::uint64_t>(size) - OneClickTrailer::kSize, trailer->bytes.data(),
                  OneClickTrailer::kSize) != static_cast<std::int64_t>(OneClickTrailer::kSize)) {
    trailer->bytes.fill(0);
    return false;
  }
  return trailer->HasSignature();
}

bool ProgramIsOneClick() {
  platform::File self;
  OneClickTrailer trailer;
  return self.OpenRead(platform::ExecutablePath()) && ReadOneClickTrailer(self, &trailer);
}

}  // namespace kivo
