// SPDX-License-Identifier: Apache-2.0
// Each export beside its baselines, in one run, with the ratios of their
// medians: what the library adds to what the kernel charges for the file.
//
// Files: this machine's /proc/cpuinfo and /proc/cmdline, and real captures
// standing in for them on a tmpfs in a private mount namespace, so that the
// cost of parsing shows apart from the kernel's. The library's messages go
// to /dev/null (their cost included); the report goes to the real stdout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "boardid.h"
#include "proc_namespace.h"

namespace {

// ---- baselines -------------------------------------------------------------

// The floor: what any correct reader pays to read the whole file.
void readWholeFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  char buffer[1024];
  while (read(fd, buffer, 1023) > 0) {
    benchmark::DoNotOptimize(buffer);
  }
  close(fd);
}

// The way a host would write the platform check by hand.
int isPlatformWithIfstream() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 8, "Hardware") != 0) continue;
    const std::size_t separator = line.find(": ");
    if (separator == std::string::npos) return 0;
    std::string name;
    for (const char c : line.substr(separator + 2)) {
      const auto u = static_cast<unsigned char>(c);
      if (!std::isspace(u)) name += static_cast<char>(std::tolower(u));
    }
    return name.compare(0, 3, "sun") == 0 ? 1 : 0;
  }
  return 0;
}

// The floor of genUUID: the one thing it must do, read the time of day, as
// the library reads it.
void readClock() {
  timeval now = {};
  gettimeofday(&now, nullptr);
  benchmark::DoNotOptimize(now);
}

// The plain algorithm: seed and draws on the process-wide generator itself.
void genUUIDShared(char* out) {
  static const char digits[] = "0123456789abcdef";
  timeval now = {};
  gettimeofday(&now, nullptr);
  srand48(now.tv_usec);
  for (int i = 0; i < 16; ++i) out[i] = digits[lrand48() >> 27];
  out[16] = '\0';
}

// ---- the files -------------------------------------------------------------

std::string gRealProc;  // where the real procfs is, when /proc is ours
bool gHaveNamespace = false;
std::string gNamespaceProblem;
std::map<std::string, bool> gBound;  // /proc entries bound to the real file

std::string readCapture(const std::string& name) {
  std::ifstream in(std::string(BOARDID_BENCH_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void useRealFile(const char* name) {
  if (!gHaveNamespace || gBound[name]) return;
  const std::string target = std::string("/proc/") + name;
  if (!boardid::test::writeProcFile(name, "") ||
      mount((gRealProc + "/" + name).c_str(), target.c_str(), "none", MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "binding the real %s: %s\n", target.c_str(), std::strerror(errno));
    std::exit(1);
  }
  gBound[name] = true;
}

void useFixture(const char* name, const std::string& content) {
  if (gBound[name]) {
    umount2((std::string("/proc/") + name).c_str(), MNT_DETACH);
    gBound[name] = false;
  }
  if (!boardid::test::writeProcFile(name, content)) {
    std::fprintf(stderr, "writing /proc/%s: %s\n", name, std::strerror(errno));
    std::exit(1);
  }
}

struct Scene {
  const char* label;
  const char* cpuinfo;  // a capture, or nullptr for this machine's file
  const char* cmdline;
};

const Scene kMachine = {"machine", nullptr, nullptr};
const Scene kLate = {"fixture_hardware_past_1023", "cpuinfo/armv7-4core-bsp-kernel-4.9-sun8iw15.txt",
                     "cmdline/xiaomi-mi-5c.txt"};
const Scene kEarly = {"fixture_hardware_near_top",
                      "cpuinfo/arm64-4core-bsp-kernel-sun50iw1p1-repeated-hardware.txt", nullptr};

bool enter(const Scene& scene, benchmark::State& state) {
  if (scene.cpuinfo != nullptr || scene.cmdline != nullptr) {
    if (!gHaveNamespace) {
      state.SkipWithError(("no mount namespace: " + gNamespaceProblem).c_str());
      return false;
    }
  }
  if (scene.cpuinfo != nullptr) {
    useFixture("cpuinfo", readCapture(scene.cpuinfo));
  } else {
    useRealFile("cpuinfo");
  }
  if (scene.cmdline != nullptr) {
    useFixture("cmdline", readCapture(scene.cmdline));
  } else {
    useRealFile("cmdline");
  }
  return true;
}

// ---- the benchmarks --------------------------------------------------------

template <typename Call>
void measure(benchmark::State& state, const Scene& scene, Call call) {
  if (!enter(scene, state)) return;
  call();  // the first call may set up stdout's buffer
  boardid::test::resetAllocations();
  for (auto _ : state) {
    call();
  }
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(boardid::test::allocations()), benchmark::Counter::kAvgIterations);
}

void registerAll() {
  struct Entry {
    std::string name;
    std::function<void(benchmark::State&)> body;
  };
  std::vector<Entry> entries;
  for (const Scene* scene : {&kMachine, &kLate, &kEarly}) {
    const std::string suffix = std::string("/") + scene->label;
    entries.push_back({"isPlatform" + suffix, [scene](benchmark::State& s) {
                         measure(s, *scene, [] { benchmark::DoNotOptimize(isPlatform()); });
                       }});
    entries.push_back({"floor_cpuinfo" + suffix,
                       [scene](benchmark::State& s) { measure(s, *scene, [] { readWholeFile("/proc/cpuinfo"); }); }});
    entries.push_back({"ifstream_cpuinfo" + suffix, [scene](benchmark::State& s) {
                         measure(s, *scene, [] { benchmark::DoNotOptimize(isPlatformWithIfstream()); });
                       }});
    if (scene == &kEarly) continue;
    entries.push_back({"getUUID" + suffix, [scene](benchmark::State& s) {
                         measure(s, *scene, [] {
                           char uuid[BOARDID_UUID_SIZE];
                           benchmark::DoNotOptimize(getUUID(uuid));
                         });
                       }});
    entries.push_back({"floor_cmdline" + suffix,
                       [scene](benchmark::State& s) { measure(s, *scene, [] { readWholeFile("/proc/cmdline"); }); }});
  }
  entries.push_back({"genUUID", [](benchmark::State& s) {
                       measure(s, kMachine, [] {
                         char uuid[BOARDID_GEN_UUID_SIZE];
                         genUUID(uuid);
                         benchmark::DoNotOptimize(uuid);
                       });
                     }});
  entries.push_back({"floor_gettimeofday", [](benchmark::State& s) { measure(s, kMachine, readClock); }});
  entries.push_back({"genUUID_shared", [](benchmark::State& s) {
                       measure(s, kMachine, [] {
                         char uuid[BOARDID_GEN_UUID_SIZE];
                         genUUIDShared(uuid);
                         benchmark::DoNotOptimize(uuid);
                       });
                     }});
  for (auto& entry : entries) {
    benchmark::RegisterBenchmark(entry.name.c_str(), entry.body)->UseRealTime();
  }
}

// ---- the report ------------------------------------------------------------

// The console report, keeping the medians and allocation counts aside.
class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

  std::map<std::string, double> medians;  // nanoseconds per call
  std::map<std::string, double> allocations;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;
      medians[name] = run.GetAdjustedRealTime();
      const auto count = run.counters.find("allocs/call");
      if (count != run.counters.end()) allocations[name] = count->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

struct Target {
  const char* library;
  const char* baseline;
  double atMost;  // the ratio must not exceed this
  const char* rule;
};

// Prints every ratio; returns false when a library call allocated.
bool printRatios(const Reporter& reporter, std::ostream& out) {
  const std::string machine = "/machine", late = "/fixture_hardware_past_1023", early = "/fixture_hardware_near_top";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"isPlatform" + machine, "floor_cpuinfo" + machine},
      {"isPlatform" + machine, "ifstream_cpuinfo" + machine},
      {"getUUID" + machine, "floor_cmdline" + machine},
      {"genUUID", "floor_gettimeofday"},
      {"genUUID", "genUUID_shared"},
      {"isPlatform" + late, "floor_cpuinfo" + late},
      {"isPlatform" + late, "ifstream_cpuinfo" + late},
      {"getUUID" + late, "floor_cmdline" + late},
      {"isPlatform" + early, "floor_cpuinfo" + early},
      {"isPlatform" + early, "ifstream_cpuinfo" + early},
  };
  const std::map<std::string, double> targets = {
      {"isPlatform" + machine + " / floor_cpuinfo" + machine, 1.05},
      {"isPlatform" + machine + " / ifstream_cpuinfo" + machine, 1.05},
      {"getUUID" + machine + " / floor_cmdline" + machine, 1.10},
      {"genUUID / floor_gettimeofday", 1.60},
      {"genUUID / genUUID_shared", 0.45},
      {"isPlatform" + late + " / ifstream_cpuinfo" + late, 1.00},
      {"isPlatform" + early + " / floor_cpuinfo" + early, 1.00},
      {"isPlatform" + early + " / ifstream_cpuinfo" + early, 1.00},
  };
  char line[256];
  out << "\nRatios of medians, library / baseline (target: at most; below 1.00 means faster)\n";
  for (const auto& [library, baseline] : pairs) {
    const auto a = reporter.medians.find(library), b = reporter.medians.find(baseline);
    if (a == reporter.medians.end() || b == reporter.medians.end()) {
      std::snprintf(line, sizeof line, "  %-64s  skipped\n", (library + " / " + baseline).c_str());
      out << line;
      continue;
    }
    const std::string key = library + " / " + baseline;
    const double ratio = a->second / b->second;
    const auto target = targets.find(key);
    std::string verdict = "(no target)";
    if (target != targets.end()) {
      char text[48];
      const bool met = target->second == 1.00 ? ratio < 1.00 : ratio <= target->second;
      std::snprintf(text, sizeof text, "%s %.2f  %s", target->second == 1.00 ? "<" : "<=", target->second,
                    met ? "met" : "MISSED");
      verdict = text;
    }
    std::snprintf(line, sizeof line, "  %-64s %6.3f  %s\n", key.c_str(), ratio, verdict.c_str());
    out << line;
  }
  bool clean = true;
  out << "\nHeap allocations per call\n";
  for (const auto& [name, count] : reporter.allocations) {
    const bool library = name.rfind("isPlatform", 0) == 0 || name.rfind("getUUID", 0) == 0 ||
                         name.rfind("genUUID/", 0) == 0 || name == "genUUID";
    std::snprintf(line, sizeof line, "  %-64s %6.2f%s\n", name.c_str(), count,
                  library && count != 0 ? "  FAIL: the library allocated" : "");
    out << line;
    if (library && count != 0) clean = false;
  }
  return clean;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults that make the ratios steady, or with --smoke a brief run that
  // shows that every benchmark runs and nothing allocates; any given on the
  // command line win. Google Benchmark 1.8 wants the minimum time with its
  // unit, which 1.7 refuses (BOARDID_BENCHMARK_SECONDS: "s" or nothing).
  std::vector<char*> args(argv, argv + argc);
  const auto smoke = std::find_if(args.begin() + 1, args.end(), [](const char* a) { return std::strcmp(a, "--smoke") == 0; });
  const bool brief = smoke != args.end();
  if (brief) args.erase(smoke);
  std::string repetitions = brief ? "--benchmark_repetitions=3" : "--benchmark_repetitions=20";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string minTime = std::string("--benchmark_min_time=") + (brief ? "0.01" : "0.1") + BOARDID_BENCHMARK_SECONDS;
  args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data(), minTime.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  // The report keeps the real stdout; the library's messages get /dev/null.
  const int reportFd = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::fflush(stdout);
  dup2(devNull, STDOUT_FILENO);
  __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
  std::ostream report(&reportBuffer);

  benchmark::CPUInfo::Get();  // read while /proc is still the kernel's
  std::string realProc = (std::filesystem::temp_directory_path() / "boardid-bench-proc-XXXXXX").string();
  if (mkdtemp(realProc.data()) == nullptr) {
    gNamespaceProblem = std::string("mkdtemp: ") + std::strerror(errno);
  } else {
    gRealProc = realProc;
    gHaveNamespace = boardid::test::enterProcNamespace(gRealProc, gNamespaceProblem) == boardid::test::ProcSetup::done;
  }
  if (!gHaveNamespace) report << "fixture benchmarks skipped: " << gNamespaceProblem << "\n";

  registerAll();
  Reporter reporter(isatty(reportFd) != 0);
  reporter.SetOutputStream(&report);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool clean = printRatios(reporter, report);
  report.flush();
  if (!gRealProc.empty()) rmdir(realProc.c_str());
  return clean ? 0 : 1;
}
