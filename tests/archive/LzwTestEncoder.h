// A compress-format (LZW) encoder for tests, for the streams the installed compress
// cannot make: without block mode, with clear codes where the test wants them, and
// with a header that claims fewer bits than the codes use.
//
// Codes change width exactly when the decoder's table fills, and each width change or
// clear code pads the current group of eight codes with zero bits.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::test {

struct LzwEncoding {
  unsigned maxBits = 16;
  bool blockMode = true;
  unsigned headerBits = 0;   // written in the header; 0: maxBits
  std::size_t clearEvery = 0;  // block mode: a clear code after this many codes; 0: never
};

class LzwTestEncoder {
 public:
  static std::string Encode(const std::string& data, const LzwEncoding& how) {
    LzwTestEncoder e(how);
    return e.Run(data);
  }

  // Packs a code sequence chosen by the test (no clear codes) with the widths the
  // decoder will expect.
  static std::string Pack(const std::vector<unsigned>& codes, const LzwEncoding& how) {
    LzwTestEncoder e(how);
    e.Header();
    e.Reset();
    e.m_decoderLast = how.blockMode ? 256 : 255;
    for (std::size_t i = 0; i < codes.size(); ++i) e.Emit(codes[i], i == 0);
    if (e.m_have > 0) e.m_out += static_cast<char>(e.m_acc & 0xFF);
    return e.m_out;
  }

 private:
  explicit LzwTestEncoder(const LzwEncoding& how) : m_how(how) {}

  std::string Run(const std::string& data) {
    Header();
    if (data.empty()) return m_out;
    Reset();
    m_decoderLast = m_how.blockMode ? 256 : 255;
    std::size_t codesSinceClear = 0;
    bool firstCode = true;
    unsigned prefix = static_cast<unsigned char>(data[0]);
    for (std::size_t i = 1; i <= data.size(); ++i) {
      if (i < data.size()) {
        auto byte = static_cast<unsigned char>(data[i]);
        auto it = m_table.find(prefix << 8 | byte);
        if (it != m_table.end()) {
          prefix = it->second;
          continue;
        }
        if (m_next < (1u << m_how.maxBits)) m_table[prefix << 8 | byte] = m_next++;
        Emit(prefix, firstCode);
        prefix = byte;
      } else {
        Emit(prefix, firstCode);
      }
      firstCode = false;
      if (m_how.blockMode && m_how.clearEvery != 0 && ++codesSinceClear == m_how.clearEvery &&
          i < data.size()) {
        Emit(256, true);
        PadGroup();
        Reset();
        m_decoderLast = 255;
        codesSinceClear = 0;
        // The code after a clear is a literal: restart the string at this byte.
        prefix = static_cast<unsigned char>(data[i]);
      }
    }
    if (m_have > 0) m_out += static_cast<char>(m_acc & 0xFF);
    return m_out;
  }

  void Header() {
    unsigned header = m_how.headerBits != 0 ? m_how.headerBits : m_how.maxBits;
    m_out = std::string("\x1f\x9d", 2);
    m_out += static_cast<char>(header | (m_how.blockMode ? 0x80 : 0));
  }

  void Reset() {
    m_table.clear();
    m_next = m_how.blockMode ? 257 : 256;
    m_bits = 9;
    m_mask = 511;
  }

  // Writes a code; the decoder defines a table entry for every code but the first.
  void Emit(unsigned code, bool definesNothing) {
    if (m_decoderLast >= m_mask && m_bits < m_how.maxBits) {
      PadGroup();
      ++m_bits;
      m_mask = m_mask * 2 + 1;
    }
    m_acc |= static_cast<std::uint64_t>(code) << m_have;
    m_have += m_bits;
    while (m_have >= 8) {
      m_out += static_cast<char>(m_acc & 0xFF);
      m_acc >>= 8;
      m_have -= 8;
    }
    m_codesInGroup = (m_codesInGroup + 1) % 8;
    if (!definesNothing && m_decoderLast < m_mask) ++m_decoderLast;
  }

  void PadGroup() {
    while (m_codesInGroup != 0) {
      m_have += m_bits;  // a zero code
      while (m_have >= 8) {
        m_out += static_cast<char>(m_acc & 0xFF);
        m_acc >>= 8;
        m_have -= 8;
      }
      m_codesInGroup = (m_codesInGroup + 1) % 8;
    }
  }

  LzwEncoding m_how;
  std::unordered_map<unsigned, unsigned> m_table;
  unsigned m_next = 257;
  unsigned m_bits = 9;
  unsigned m_mask = 511;
  unsigned m_decoderLast = 256;
  std::uint64_t m_acc = 0;
  unsigned m_have = 0;
  unsigned m_codesInGroup = 0;
  std::string m_out;
};

}  // namespace kivo::test
