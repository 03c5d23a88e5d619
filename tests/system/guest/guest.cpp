// SPDX-License-Identifier: Apache-2.0
// The guest test program, run by the guest's init under a real ARM kernel.
// It dumps the kernel's own /proc/cpuinfo and /proc/cmdline, then loads
// libboardid.so by name as a host does and reports what each call answered
// and printed; the test on the other side of the console derives what the
// answers should be from the dumps. It calls genUUID a few times with the
// time of day read around each call, and reports whether the C library's
// gettimeofday of a 32-bit time_t still works at this date. Last, many
// threads call genUUID and getUUID at once on the emulated cores and every
// identifier is checked.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "boardid.h"
#include "record.h"
#include "uuid_model.h"

namespace {

int gConsole = -1;
int gRecords = 0;

void record(const char* name, const std::string& bytes) {
  if (writeRecord(gConsole, name, bytes.data(), bytes.size()) == 0) ++gRecords;
}

// Reads a file whole, in reads of the library's buffer size, and says how
// many bytes each read gave: the kernel's files come in pieces.
std::string readWhole(const char* path, std::string* reads = nullptr) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (reads != nullptr) *reads += (reads->empty() ? "" : " ") + std::to_string(n);
  }
  ::close(fd);
  return text;
}

// Runs `call` with stdout going to `fd`: the library prints with printf,
// buffered, so stdout is flushed on both sides.
template <typename Call>
void withStdoutTo(int fd, Call call) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  call();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

// What `call` writes to stdout, through a file (the library's messages
// have no newline).
template <typename Call>
std::string captureStdout(Call call) {
  const int file = ::open("/tmp/stdout", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  withStdoutTo(file, call);
  std::string captured;
  char buffer[4096];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) captured.append(buffer, static_cast<std::size_t>(n));
  ::close(file);
  return captured;
}

constexpr char kGuard = '\x5a';
constexpr std::size_t kGuardBytes = 16;

bool guardIntact(const char* from, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (from[i] != kGuard) return false;
  }
  return true;
}

using IsPlatformFn = int (*)();
using GenUUIDFn = void (*)(char*);
using GetUUIDFn = int (*)(char*);

// Threads call genUUID and getUUID at once; every identifier must be one
// the generator can give, and getUUID must answer as it did alone.
std::string callFromThreads(GenUUIDFn genUUIDFn, GetUUIDFn getUUIDFn, int result, const std::string& value) {
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  const int threadCount = cpus > 2 ? static_cast<int>(2 * cpus) : 4;
  constexpr int kCalls = 500;
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return std::string("no /dev/null: ") + std::strerror(errno);
  withStdoutTo(null, [&] {  // getUUID's messages, many thousand
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kCalls; ++i) {
          char generated[BOARDID_GEN_UUID_SIZE];
          genUUIDFn(generated);
          if (!boardid::test::modelCanGive(generated)) ++wrong;
          char uuid[BOARDID_UUID_SIZE];
          const int got = getUUIDFn(uuid);
          const bool right = got == result && (result == BOARDID_GET_UUID_OK ? value == uuid
                                                                                : boardid::test::modelCanGive(uuid));
          if (!right) ++wrong;
        }
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
  });
  ::close(null);
  return std::to_string(threadCount) + " " + std::to_string(threadCount * kCalls * 2) + " " +
         std::to_string(wrong.load());
}

// Calls genUUID a few times, apart, with the time of day read just before
// and after each call: "<identifiers> <how many are that of a microseconds
// value the clock showed during their call>".
std::string genUUIDSeries(GenUUIDFn genUUIDFn) {
  constexpr int kCalls = 3;
  std::string identifiers;
  int following = 0;
  for (int i = 0; i < kCalls; ++i) {
    if (i > 0) ::usleep(1500);
    char out[BOARDID_GEN_UUID_SIZE];
    timeval before = {}, after = {};
    ::gettimeofday(&before, nullptr);
    genUUIDFn(out);
    ::gettimeofday(&after, nullptr);
    const long long first = static_cast<long long>(before.tv_sec) * 1000000 + before.tv_usec;
    const long long last = static_cast<long long>(after.tv_sec) * 1000000 + after.tv_usec;
    for (long long at = first; at <= last; ++at) {
      if (boardid::test::modelUUID(static_cast<long>(at % 1000000)) == out) {
        ++following;
        break;
      }
    }
    identifiers += std::string(out) + " ";
  }
  return identifiers + std::to_string(following);
}

// What the C library's default gettimeofday answers now: on 32-bit ARM the
// one of a 32-bit time_t, which a library built without a 64-bit time_t
// calls, and which fails past 2038.
std::string defaultGettimeofday() {
  auto call = reinterpret_cast<int (*)(void*, void*)>(::dlsym(RTLD_DEFAULT, "gettimeofday"));
  if (call == nullptr) return "missing";
  alignas(8) unsigned char time[16] = {};
  errno = 0;
  const int result = call(time, nullptr);
  return result == 0 ? "0" : std::to_string(result) + " " + std::strerror(errno);
}

}  // namespace

int main() {
  gConsole = ::dup(STDOUT_FILENO);
  record("version", readWhole("/proc/version"));
  record("cpus", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
  std::string reads;
  record("cpuinfo", readWhole("/proc/cpuinfo", &reads));
  record("cpuinfo.reads", reads);
  reads.clear();
  record("cmdline", readWhole("/proc/cmdline", &reads));
  record("cmdline.reads", reads);

  void* library = ::dlopen("libboardid.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    record("error", std::string("dlopen: ") + ::dlerror());
    return 1;
  }
  auto isPlatformFn = reinterpret_cast<IsPlatformFn>(::dlsym(library, "isPlatform"));
  auto genUUIDFn = reinterpret_cast<GenUUIDFn>(::dlsym(library, "genUUID"));
  auto getUUIDFn = reinterpret_cast<GetUUIDFn>(::dlsym(library, "getUUID"));
  if (isPlatformFn == nullptr || genUUIDFn == nullptr || getUUIDFn == nullptr) {
    record("error", std::string("dlsym: ") + ::dlerror());
    return 1;
  }
  boardid::test::allModelUUIDs();  // before anything is timed or threaded

  int platform = -1;
  record("isPlatform.stdout", captureStdout([&] { platform = isPlatformFn(); }));
  record("isPlatform.result", std::to_string(platform));

  char uuid[BOARDID_UUID_SIZE + kGuardBytes];
  std::memset(uuid, kGuard, sizeof uuid);
  int result = 0;
  record("getUUID.stdout", captureStdout([&] { result = getUUIDFn(uuid); }));
  record("getUUID.result", std::to_string(result));
  const std::string value(uuid, ::strnlen(uuid, BOARDID_UUID_SIZE));
  record("getUUID.value", value);
  record("getUUID.generated", boardid::test::modelCanGive(uuid) ? "yes" : "no");
  record("getUUID.guard", guardIntact(uuid + value.size() + 1, sizeof uuid - value.size() - 1) ? "intact" : "written");

  char generated[BOARDID_GEN_UUID_SIZE + kGuardBytes];
  std::memset(generated, kGuard, sizeof generated);
  record("genUUID.stdout", captureStdout([&] { genUUIDFn(generated); }));
  record("genUUID.value", std::string(generated, ::strnlen(generated, BOARDID_GEN_UUID_SIZE)));
  record("genUUID.generated", boardid::test::modelCanGive(generated) ? "yes" : "no");
  record("genUUID.guard", guardIntact(generated + BOARDID_GEN_UUID_SIZE, kGuardBytes) ? "intact" : "written");

  record("clock", std::to_string(static_cast<long long>(::time(nullptr))));
  record("gettimeofday.default", defaultGettimeofday());
  record("genUUID.series", genUUIDSeries(genUUIDFn));

  record("threads", callFromThreads(genUUIDFn, getUUIDFn, result, value));
  record("guest.records", std::to_string(gRecords + 1));
  return 0;
}
