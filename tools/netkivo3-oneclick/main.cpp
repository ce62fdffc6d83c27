// netkivo3-oneclick: builds a one-click copy of a NetKivo3 program (netkivo3-cli or
// the window program) with the firmware of every role inside it.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "BuildVersion.h"
#include "Packer.h"

namespace {

using kivo::oneclick::PackOptions;

constexpr char kUsage[] =
    "Usage: netkivo3-oneclick [options] PROGRAM -o OUTPUT\n"
    "\n"
    "Writes OUTPUT: a copy of PROGRAM that carries firmware files and a one-click\n"
    "trailer. OUTPUT still runs like PROGRAM, but its download sessions write the\n"
    "embedded files and take the options below from the trailer.\n"
    "\n"
    "Files, one per role; the kind comes from the name: .tar a tar package, .md5 a\n"
    "tar package with MD5 trailer (.tar.md5, checked here), anything else a raw\n"
    "binary (its name, at most 31 characters, must match a partition):\n"
    "  --bl FILE, --ap FILE, --cp FILE, --csc FILE, --ums FILE\n"
    "  --pit FILE        embed a partition table (sent when --repartition is on;\n"
    "                    one inside a package takes its place)\n"
    "\n"
    "Options carried by the trailer (all off unless given):\n"
    "  --repartition     send the partition table before writing\n"
    "  --auto-reboot     reboot the phone after writing\n"
    "  --efs-clear       clear the phone's EFS\n"
    "  --boot-update     update the boot loader\n"
    "\n"
    "  -o, --output FILE the one-click executable to write\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "The trailer's offsets are 32-bit: OUTPUT must stay below 4 GiB.\n"
    "Exit status: 0 written, 1 an input cannot be used, 2 bad command line.\n";

struct FileOption {
  const char* name;
  int role;  // -1: the partition table
};

// Role numbers index PackOptions::roleFiles in this order, and -1 selects pitFile instead of a
// role.
constexpr FileOption kFileOptions[] = {
    {"--bl", 0}, {"--ap", 1}, {"--cp", 2}, {"--csc", 3}, {"--ums", 4}, {"--pit", -1},
};

struct FlagOption {
  const char* name;
  bool PackOptions::*flag;
};

// Pointers to members let TakeOption set any of these flags with a single loop. None of them takes
// a value.
constexpr FlagOption kFlagOptions[] = {
    {"--repartition", &PackOptions::rePartition},
    {"--auto-reboot", &PackOptions::autoReboot},
    {"--efs-clear", &PackOptions::efsClear},
    {"--boot-update", &PackOptions::bootUpdate},
};

// Always returns 2, the bad-command-line status, so callers can return its result straight from
// main.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "netkivo3-oneclick: %s\nTry 'netkivo3-oneclick --help'.\n",
               message.c_str());
  return 2;
}

// Sets the option at argv[*i] (taking its value from the next argument); false
// when the option is unknown or its value is missing.
bool TakeOption(int argc, char** argv, int* i, PackOptions* options, std::string* problem) {
  // Flags are matched first and only ever switch a field on. Every other known option takes the
  // next argument as its value and advances *i past it, so main's loop does not read that value
  // again. For example, "--ap x.tar" sets roleFiles[1] to "x.tar". Giving an option twice keeps
  // the last value.
  const std::string_view arg = argv[*i];
  for (const FlagOption& f : kFlagOptions) {
    if (arg == f.name) {
      options->*f.flag = true;
      return true;
    }
  }
  std::string* target = nullptr;
  if (arg == "-o" || arg == "--output") target = &options->output;
  for (const FileOption& f : kFileOptions) {
    if (arg == f.name) target = f.role < 0 ? &options->pitFile : &options->roleFiles[f.role];
  }
  if (!target) {
    *problem = "unknown option " + std::string(arg);
    return false;
  }
  // The option is the last argument, so there is no value to take.
  if (*i + 1 >= argc) {
    *problem = std::string(arg) + " needs a file";
    return false;
  }
  *target = argv[++*i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PackOptions options;
  // Arguments are handled left to right. --help or --version wins only if no earlier argument has
  // already caused a usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("netkivo3-oneclick %s\n", KIVO_VERSION_TEXT);
      return 0;
    }
    std::string problem;
    // A lone "-" has size 1 and is therefore taken as the program name, not as an option.
    if (arg.size() > 1 && arg[0] == '-') {
      if (!TakeOption(argc, argv, &i, &options, &problem)) return UsageError(problem);
    } else if (options.executable.empty()) {
      options.executable = argv[i];
    } else {
      return UsageError("more than one program given");
    }
  }
  // Both checks come after the loop, so options and the program name may appear in any order.
  if (options.executable.empty()) return UsageError("no program given");
  if (options.output.empty()) return UsageError("no output given (-o FILE)");

  std::string error;
  std::vector<std::string> warnings;
  const bool ok = kivo::oneclick::PackOneClick(options, &error, &warnings);
  // Warnings are printed even when packing fails, and they come before the error line.
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "netkivo3-oneclick: warning: %s\n", warning.c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "netkivo3-oneclick: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
