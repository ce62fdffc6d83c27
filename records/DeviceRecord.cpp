/*
 * Converts record fields to and from text: verdict names, UTC millisecond times in ISO form, and
 * options by index. It also makes random hex ids, taken from OpenSSL or, failing that, from
 * std::random_device. The parsers write their output only on success, so a caller's default stays
 * when text does not read.
 */
#include "records/DeviceRecord.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace kivo::records {

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kInterrupted:
      return "INTERRUPTED";
    case Verdict::kOpen:
      break;
  }
  // kOpen and any value outside the enum fall through to the empty name.
  return "";
}

bool ParseVerdict(const std::string& text, Verdict* verdict) {
  // kOpen is left out of the loop, so an open verdict cannot be read back from text.
  for (Verdict v : {Verdict::kPass, Verdict::kFail, Verdict::kInterrupted}) {
    if (text == VerdictName(v)) {
      *verdict = v;
      return true;
    }
  }
  return false;
}

bool& OptionAt(RunOptions& o, std::size_t i) {
  // The order here must match kOptionNames. i must be below 8, because the array is indexed
  // directly.
  bool* fields[] = {&o.rePartition, &o.nandErase, &o.flashLock,  &o.tFlash,
                    &o.resetTime,   &o.autoReboot, &o.efsClear, &o.bootUpdate};
  return *fields[i];
}

bool OptionAt(const RunOptions& o, std::size_t i) {
  // Reuses the mutable overload only to read the field, which is returned by value.
  return OptionAt(const_cast<RunOptions&>(o), i);
}

std::int64_t DeviceRecord::DurationMs() const {
  if (endedMs == 0) return -1;
  // An end that is not after the start gives 0 rather than a negative duration.
  return endedMs > startedMs ? endedMs - startedMs : 0;
}

std::string FormatUtcMs(std::int64_t ms) {
  // 0 stands for "no time" (an open row's endedMs), so it formats as an empty string.
  if (ms == 0) return {};
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  // 1500 ms gives "1970-01-01T00:00:01.500Z": the seconds go through gmtime_r, and ms % 1000
  // supplies the fraction.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

namespace {

// count decimal digits at text[at]; false when any is not a digit.
[[nodiscard]] bool Digits(const std::string& text, std::size_t at, std::size_t count, int* value) {
  // The range is checked before any character is read, so a short text fails instead of reading
  // past its end.
  if (at + count > text.size()) return false;
  *value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseUtcMs(const std::string& text, std::int64_t* ms) {
  // YYYY-MM-DD, then optionally [T ]hh:mm:ss, .mmm and Z.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  // Digits checks its own range. The size test before text[4] and text[7] guarantees the ten
  // characters of the date.
  if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day)) {
    return false;
  }
  std::size_t at = 10;
  if (at < text.size()) {
    // Digits(11, 2) proves the size is at least 13, and the size test before text[13] then proves
    // at least 19.
    if ((text[at] != 'T' && text[at] != ' ') || !Digits(text, 11, 2, &hour) ||
        text.size() < 19 || text[13] != ':' || !Digits(text, 14, 2, &minute) ||
        text[16] != ':' || !Digits(text, 17, 2, &second)) {
      return false;
    }
    at = 19;
    if (at < text.size() && text[at] == '.') {
      if (!Digits(text, at + 1, 3, &milli)) return false;
      at += 4;
    }
    // The "Z" is optional, but any other character left over makes the text fail.
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return false;
  }
  // Day 31 passes for every month, and timegm then normalises it: "2026-02-31" becomes March 3. A
  // second of 60 is allowed for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60 || year < 1970) {
    return false;
  }
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  const std::time_t seconds = timegm(&utc);
  if (seconds < 0) return false;
  *ms = static_cast<std::int64_t>(seconds) * 1000 + milli;
  return true;
}

std::int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // RAND_bytes returns 1 only when it filled the whole buffer.
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    std::random_device device;  // the kernel's generator, when OpenSSL has none
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so 16 bytes give the 32
  // digits of a record id.
  for (unsigned char b : raw) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace kivo::records
