// The decompressed file's name beside the compressed one.
#include <gtest/gtest.h>

#include "archive/DecompressedName.h"

namespace kivo {
namespace {

// .tgz becomes .tar, and .tar.gz and .gz lose the .gz. Case is ignored in the suffix, but the rest
// of the name keeps its own ("D.TGZ" becomes "D.tar"). Any other ending, or "gz" without a dot,
// gives nullopt.
TEST(DecompressedNameTest, SuffixesAreReplacedIgnoringCase) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/fw/a.tgz", "/fw/a.tar"},    {"/fw/b.tar.gz", "/fw/b.tar"}, {"c.gz", "c"},
      {"D.TGZ", "D.tar"},            {"e.tar.Gz", "e.tar"},         {"f.tar", std::nullopt},
      {"g.tar.md5", std::nullopt},   {"hgz", std::nullopt},         {"i.gzip", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecompressedName(in), out) << in;
}

}  // namespace
}  // namespace kivo
