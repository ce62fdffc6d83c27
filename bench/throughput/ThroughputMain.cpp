// kivo_bench_throughput: flashing throughput of the engine beside a raw
// stop-and-wait pair moving the same bytes in the same run, and the host's peak
// memory by image size (see --help). Prints machine-readable lines for bench/run.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RawPairs.h"
#include "StationFlash.h"
#include "platform/File.h"
#include "bench/support/Median.h"

namespace {

// The row layout described here is the one the printf at the end of main writes; a change to
// either must keep the column order of the other.
constexpr const char kHelp[] =
    "Usage: kivo_bench_throughput [OPTIONS]\n"
    "\n"
    "Flashes a sparse raw image into simulated phones (netkivo3-phone --discard) with the\n"
    "engine's download sessions, and moves the same bytes with raw stop-and-wait pairs\n"
    "(send a packet, wait for 8 bytes) in the same run. For every packet size and phone\n"
    "count it prints one line:\n"
    "  row PHONES PACKET MIB STATION_SECONDS RAW_SECONDS BARE_SECONDS RAW_IMAGE_SECONDS\n"
    "(the median of --reps rounds each; BARE is the same flashing with no window to report\n"
    "to, which shows what the window's handling of the progress reports costs; RAW sends\n"
    "one cached buffer again and again, RAW_IMAGE sends the image's bytes with sendfile,\n"
    "as many distinct bytes as the station moves). With --memory it flashes one phone\n"
    "instead and prints\n"
    "  peak_rss_kib KIB\n"
    "for the host process alone.\n"
    "\n"
    "Options:\n"
    "  --phone PATH      the simulated phone program (default: the one built beside)\n"
    "  --dir DIR         folder for the image (default: a new folder in /tmp, removed after)\n"
    "  --mib N           bytes moved per row, in MiB, split over the phones (default 512)\n"
    "  --packets LIST    packet sizes in bytes, comma-separated (default 16384,131072,1048576)\n"
    "  --phones LIST     phone counts, comma-separated (default 1,8)\n"
    "  --reps N          timed rounds, the median counts (default 1)\n"
    "  --memory MIB      flash one phone with an image of MIB MiB and print the peak RSS\n"
    "  --only MEASURE    time only station, raw, bare or image (for profiling one of them under\n"
    "                    perf or strace); the others print 0\n"
    "  --help            show this text\n";

// Splits on commas and converts each item with strtoul: empty items are skipped, so "1,,8" gives
// {1, 8}, and an item that is not a number gives 0, which main turns away as a phone count or
// packet size.
std::vector<unsigned long> ParseList(const char* text) {
  std::vector<unsigned long> out;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) out.push_back(std::strtoul(item.c_str(), nullptr, 10));
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return out;
}

// Creates or empties the file, then sets its length with ftruncate without writing any bytes, so
// the image reads as zeros and takes no disk space; the descriptor is closed whether or not
// ftruncate succeeded.
bool MakeSparse(const std::string& path, std::uint64_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  close(fd);
  return ok;
}

// Reads the file once so that its pages are cached, as a package that was just
// checked or listed is: the rows then compare transfers, not disk reads.
bool WarmUp(const std::string& path) {
  // Only a failed open makes this false; the loop ends at the first read that returns 0 (end of
  // file) or -1 alike.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> chunk(1 << 20);
  while (read(fd, chunk.data(), chunk.size()) > 0) {
  }
  close(fd);
  return true;
}

struct Args {
  std::string phone = KIVO_PHONE_PATH;
  std::string dir;
  unsigned long mib = 512;
  std::vector<unsigned long> packets{16384, 131072, 1048576};
  std::vector<unsigned long> phones{1, 8};
  unsigned long reps = 1;
  unsigned long memoryMib = 0;
  std::string only;  // empty: every measure
};

// The work folder: the one given, or a fresh one removed when the run ends.
class WorkDir {
 public:
  // Only a folder made here is owned and removed; mkdtemp rewrites the XXXXXX of the writable
  // array in place, and if it fails the path stays empty.
  explicit WorkDir(const std::string& given) : m_path(given) {
    if (m_path.empty()) {
      char pattern[] = "/tmp/kivo-throughput-XXXXXX";
      if (mkdtemp(pattern)) m_path = pattern;
      m_owned = true;
    }
  }
  // The error_code overload of remove_all reports failure through ec instead of throwing from the
  // destructor.
  ~WorkDir() {
    std::error_code ec;
    if (m_owned && !m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  bool m_owned = false;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "kivo_bench_throughput: %s\n", what.c_str());
  return 1;
}

}  // namespace

// Every option but --help takes the following argument as its value, so a valued option given last
// fails, and --help prints the help wherever it stands unless an earlier option already failed.
int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!value) return Fail("missing value for " + a + " (see --help)");
    ++i;
    // --reps is raised to at least 1, and --only accepts just station, raw, bare or image: any
    // other value falls through to the unknown-option error.
    if (a == "--phone") args.phone = value;
    else if (a == "--dir") args.dir = value;
    else if (a == "--mib") args.mib = std::strtoul(value, nullptr, 10);
    else if (a == "--packets") args.packets = ParseList(value);
    else if (a == "--phones") args.phones = ParseList(value);
    else if (a == "--reps") args.reps = std::max(1ul, std::strtoul(value, nullptr, 10));
    else if (a == "--memory") args.memoryMib = std::strtoul(value, nullptr, 10);
    else if (a == "--only" && (std::strcmp(value, "station") == 0 || std::strcmp(value, "raw") == 0 ||
                               std::strcmp(value, "bare") == 0 || std::strcmp(value, "image") == 0)) {
      args.only = value;
    }
    else return Fail("unknown option " + a + " (see --help)");
  }
  // The folder outlives every row, and since work is a local of main, an owned folder is removed
  // on each return, the Fail paths included.
  WorkDir work(args.dir);
  const std::string image = work.Path() + "/image.bin";

  if (args.memoryMib != 0) {
    // The shift turns MiB into bytes, 64 into 67108864; RUSAGE_SELF counts this process and not
    // its child processes, and on Linux ru_maxrss is in KiB.
    if (!MakeSparse(image, std::uint64_t{args.memoryMib} << 20)) return Fail("cannot make " + image);
    const bench::FlashResult r = bench::FlashPhones(args.phone, 1, 1048576, image);
    if (!r.ok) return Fail("flashing failed: " + r.error);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    return 0;
  }

  for (unsigned long packet : args.packets) {
    for (unsigned long phones : args.phones) {
      if (phones == 0 || packet == 0) return Fail("phone counts and packet sizes must be positive");
      // Each phone's share rounded down to whole packets: 512 MiB over 8 phones at 1048576 gives
      // 67108864 bytes, 64 packets; 1 MiB over 3 phones at 131072 gives 349525, then 2 packets,
      // 262144 bytes.
      const std::uint64_t perPhone = (std::uint64_t{args.mib} << 20) / phones / packet * packet;
      // The image is remade at each row's per-phone size and read once, so each row starts with
      // its whole file in the page cache.
      if (!MakeSparse(image, perPhone) || !WarmUp(image)) return Fail("cannot make " + image);
      std::vector<double> station, raw, bare, rawImage;
      platform::File imageFile;
      if (!imageFile.OpenRead(image)) return Fail("cannot open " + image);
      const int imageFd = imageFile.Descriptor();
      const int n = static_cast<int>(phones);
      const auto p = static_cast<std::uint32_t>(packet);
      // Round by round, so that a load that comes and goes falls on all three alike.
      auto wanted = [&](const char* measure) { return args.only.empty() || args.only == measure; };
      // A measure that --only leaves out still pushes 0 seconds (the default of FlashResult or the
      // 0 of the conditional), which is why its median prints 0.
      for (unsigned long rep = 0; rep < args.reps; ++rep) {
        bench::FlashResult r;
        if (wanted("station") && !(r = bench::FlashPhones(args.phone, n, p, image)).ok) {
          return Fail("flashing failed: " + r.error);
        }
        const double pair = wanted("raw") ? bench::RunRawPairs(n, p, perPhone) : 0;
        if (pair < 0) return Fail("the raw pairs failed");
        bench::FlashResult b;
        if (wanted("bare") && !(b = bench::FlashPhones(args.phone, n, p, image, false)).ok) {
          return Fail("flashing without a window failed: " + b.error);
        }
        const double imagePair = wanted("image") ? bench::RunRawPairs(n, p, perPhone, 0, imageFd) : 0;
        if (imagePair < 0) return Fail("the raw pairs sending the image failed");
        station.push_back(r.seconds);
        raw.push_back(pair);
        bare.push_back(b.seconds);
        rawImage.push_back(imagePair);
      }
      // The MIB column is the bytes actually moved, perPhone times phones, so the rounding can put
      // it below --mib: 1 MiB, 3 phones and 131072-byte packets move 786432 bytes and print 0.750.
      std::printf("row %lu %lu %.3f %.6f %.6f %.6f %.6f\n", phones, packet,
                  static_cast<double>(perPhone * phones) / 1048576.0,
                  kivo::bench::Median(station), kivo::bench::Median(raw), kivo::bench::Median(bare),
                  kivo::bench::Median(rawImage));
      // Flushed row by row so that a reader on a pipe gets each row when it is done rather than
      // when the buffer fills.
      std::fflush(stdout);
    }
  }
  return 0;
}
