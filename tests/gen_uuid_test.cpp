// SPDX-License-Identifier: Apache-2.0
#include "identity/gen_uuid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "boardid.h"
#include "uuid_model.h"

namespace boardid::test {
namespace {

constexpr char kGuard = '\x5a';
constexpr std::uint64_t kMask48 = (std::uint64_t{1} << 48) - 1;

// The process-wide generator's whole state, which shows what a draw's top
// 31 bits hide: its lowest bits, and so, after a draw, the multiplier and
// addend that the generator was handed back with.
std::uint64_t wholeState() {
  unsigned short probe[3] = {};
  const unsigned short* state = seed48(probe);
  return state[0] | (std::uint64_t{state[1]} << 16) | (std::uint64_t{state[2]} << 32);
}

TEST(GenUUID, SixteenHexDigitsThenNulAndNothingPast) {
  char out[BOARDID_GEN_UUID_SIZE + 8];
  std::memset(out, kGuard, sizeof out);
  genUUID(out);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NE(std::strchr("0123456789abcdef", out[i]), nullptr) << "position " << i << ": " << out[i];
    EXPECT_NE(out[i], '\0') << "position " << i;
  }
  EXPECT_EQ(out[16], '\0');
  for (std::size_t i = BOARDID_GEN_UUID_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], kGuard) << "position " << i;
}

TEST(GenUUID, SeedGivesThePosixGeneratorsIdentifier) {
  for (const long seed : {0L, 1L, 31L, 32L, 4242L, 500000L, 999999L}) {
    char out[BOARDID_GEN_UUID_SIZE];
    genUUIDWithSeed(out, seed);
    EXPECT_EQ(std::string(out), modelUUID(seed)) << "seed " << seed;
  }
}

// The identifier depends on the microseconds of the time of day alone.
TEST(GenUUID, IsTheIdentifierOfTheMicrosecondsAtTheCall) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    timeval before = {}, after = {};
    char out[BOARDID_GEN_UUID_SIZE];
    gettimeofday(&before, nullptr);
    genUUID(out);
    gettimeofday(&after, nullptr);
    if (after.tv_sec != before.tv_sec) continue;  // keep the window simple
    bool matched = false;
    for (long usec = static_cast<long>(before.tv_usec); usec <= after.tv_usec && !matched; ++usec) {
      matched = modelUUID(usec) == out;
    }
    EXPECT_TRUE(matched) << out << " is no seed's identifier in [" << before.tv_usec << ", " << after.tv_usec
                         << "]";
    return;
  }
  FAIL() << "every attempt straddled a second";
}

TEST(GenUUID, EveryMicrosecondsValueGivesADistinctIdentifier) {
  std::vector<std::uint64_t> seen(kSeedCount);
  for (long seed = 0; seed < kSeedCount; ++seed) {
    char out[BOARDID_GEN_UUID_SIZE];
    genUUIDWithSeed(out, seed);
    ASSERT_TRUE(uuidBits(out, seen[static_cast<std::size_t>(seed)])) << out;
  }
  std::sort(seen.begin(), seen.end());
  const auto distinct = std::unique(seen.begin(), seen.end()) - seen.begin();
  EXPECT_EQ(distinct, kSeedCount);
}

// The identifier and the hand-back are those of sixteen chained steps of
// the generator, the definition, for every microseconds value and a spread
// of states a call without a clock starts from (of either parity, the
// highest and lowest among them): the steps, however they are computed,
// must not stray from it for any of them. Counted, with the first stray
// shown.
TEST(GenUUID, IsTheChainedDrawsForEverySeedAndASpreadOfStates) {
  std::vector<std::uint64_t> states = {0, 1, kMask48, kMask48 - 1, std::uint64_t{1} << 47};
  for (long seed = 0; seed < kSeedCount; ++seed) {
    states.push_back((static_cast<std::uint64_t>(seed) << 16) | 0x330E);
  }
  std::uint64_t x = 0x9E3779B97F4Aull;
  for (int i = 0; i < 200000; ++i) states.push_back(spreadOverState(x++ & kMask48));
  for (int i = 0; i < 200000; ++i) states.push_back((x = x * 6364136223846793005ull + 1442695040888963407ull) >> 16);
  long strayDraws = 0, strayDigits = 0, strayHandBack = 0;
  std::string first;
  const auto stray = [&first](long& count, const std::string& what) {
    if (count++ == 0 && first.empty()) first = what;
  };
  for (const std::uint64_t state : states) {
    Rand48Model chained = Rand48Model::atState(state);
    for (int draws = 1; draws <= 16; ++draws) {
      chained.next();
      if (stateAfterDraws(state, draws) != chained.state()) {
        stray(strayDraws, "state " + std::to_string(state) + ", draw " + std::to_string(draws) + ": " +
                              std::to_string(stateAfterDraws(state, draws)) + ", not " + std::to_string(chained.state()));
      }
    }
    char out[BOARDID_GEN_UUID_SIZE];
    genUUIDFromState(out, state);
    Rand48Model again = Rand48Model::atState(state);
    const std::string want = uuidText(nextUUIDBits(again));
    if (want != out) stray(strayDigits, "state " + std::to_string(state) + ": " + out + ", not " + want);
    if (wholeState() != again.state()) {
      stray(strayHandBack, "state " + std::to_string(state) + ": the generator handed back at " +
                               std::to_string(wholeState()) + ", not " + std::to_string(again.state()));
    }
  }
  EXPECT_EQ(strayDraws, 0) << "of " << states.size() << " states, draws off the chained ones; the first " << first;
  EXPECT_EQ(strayDigits, 0) << "of " << states.size() << " states, identifiers off; the first " << first;
  EXPECT_EQ(strayHandBack, 0) << "of " << states.size() << " states, hand-backs off; the first " << first;
}

// Draws from one shared generator would interleave one call's seed with
// another's draws and give identifiers that no seed can give.
TEST(GenUUID, ConcurrentCallsGiveOnlyIdentifiersOfSomeSeed) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 20000;
  std::vector<std::vector<std::array<char, BOARDID_GEN_UUID_SIZE>>> results(
      kThreads, std::vector<std::array<char, BOARDID_GEN_UUID_SIZE>>(kCalls));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&results, t] {
      for (auto& out : results[static_cast<std::size_t>(t)]) genUUID(out.data());
    });
  }
  for (auto& thread : threads) thread.join();
  int invalid = 0;
  for (const auto& perThread : results) {
    for (const auto& out : perThread) invalid += modelCanGive(out.data()) ? 0 : 1;
  }
  EXPECT_EQ(invalid, 0) << "of " << kThreads * kCalls << " identifiers";
}

// A host may give the process-wide generator another multiplier and addend
// with lcong48; the digits stay those of the standard generator, and the
// host's next draws follow the standard sequence again.
TEST(GenUUID, AHostsLcong48ChangesNothing) {
  unsigned short other[7] = {0x1234, 0x5678, 0x9ABC, 0x0005, 0x0000, 0x0000, 0x0017};
  lcong48(other);
  char out[BOARDID_GEN_UUID_SIZE];
  genUUIDWithSeed(out, 4242);
  EXPECT_EQ(std::string(out), modelUUID(4242));
  Rand48Model model(4242);
  for (int i = 0; i < 16; ++i) model.next();
  EXPECT_EQ(lrand48(), model.next());
  EXPECT_EQ(wholeState(), model.state());
}

// Every call restarts the host's own lrand48 sequence from the new seed.
TEST(GenUUID, HostsNextDrawContinuesTheReseededSequence) {
  char out[BOARDID_GEN_UUID_SIZE];
  genUUIDWithSeed(out, 777);
  Rand48Model model(777);
  for (int i = 0; i < 16; ++i) model.next();
  EXPECT_EQ(lrand48(), model.next());
  EXPECT_EQ(wholeState(), model.state());
}

// The state handed back to the process-wide generator is the whole of it,
// every bit. A seed's state is even, and so is the state sixteen draws on
// (each draw flips the lowest bit), so the seeds above cannot show the
// lowest bit lost; the state of a call without a clock, from the kernel's
// random bits, can be odd.
TEST(GenUUID, HostsNextDrawContinuesFromAStateOfEitherParity) {
  for (const std::uint64_t state : {0x330Eull, 0x123456789ABBull, 0xFFFFFFFFFFFFull}) {
    char out[BOARDID_GEN_UUID_SIZE];
    genUUIDFromState(out, state);
    Rand48Model model = Rand48Model::atState(state);
    EXPECT_EQ(std::string(out), uuidText(nextUUIDBits(model))) << std::hex << state;
    EXPECT_EQ(lrand48(), model.next()) << std::hex << state;
    EXPECT_EQ(wholeState(), model.state()) << std::hex << state;
  }
}


// The inverse of m modulo 2^48 by Newton's iteration, which holds only for
// an odd m: an even one has none.
std::uint64_t inverseModulo48(std::uint64_t m) {
  std::uint64_t y = m;
  for (int i = 0; i < 6; ++i) y *= 2 - m * y;
  return y & kMask48;
}

// x from y = x ^ (x >> shift), over 48 bits.
std::uint64_t undoXorShift(std::uint64_t y, unsigned shift) {
  std::uint64_t x = y;
  for (unsigned known = shift; known < 48; known += shift) x = y ^ (x >> shift);
  return x & kMask48;
}

std::uint64_t unspread(std::uint64_t y) {
  std::uint64_t x = undoXorShift(y, kSpreadLastShift);
  for (auto step = std::rbegin(kSpreadSteps); step != std::rend(kSpreadSteps); ++step) {
    x = undoXorShift((x * inverseModulo48(step->multiplier)) & kMask48, step->shift);
  }
  return x;
}

// Without a clock or the kernel's random bits no two calls of a process may
// share a state: the spread is undone by its inverse, so it is one to one.
TEST(GenUUID, TheSpreadOfCallsWithoutAClockIsUndoneByItsInverse) {
  std::uint64_t x = 0x0123456789ABull;
  std::vector<std::uint64_t> inputs = {0, 1, kMask48, std::uint64_t{1} << 47, 0xAAAAAAAAAAAAull};
  for (int i = 0; i < 100000; ++i) inputs.push_back(x = (x * 0x5DEECE66Dull + 0xB) & kMask48);
  for (const std::uint64_t input : inputs) {
    const std::uint64_t spread = spreadOverState(input);
    ASSERT_LE(spread, kMask48) << std::hex << input;
    ASSERT_EQ(unspread(spread), input) << std::hex << input;
  }
}

// The count of the calls without a clock, hammered by threads at once:
// each call takes a value of its own, and none is lost. A plain increment
// loses counts where two cores add at once; so does, on 64-bit ARM, an
// exclusive store that is not retried when another core's came between.
TEST(CountCall, ThreadsAddingAtOnceLoseNoCount) {
  constexpr unsigned kThreads = 4;
  constexpr unsigned long kCalls = 250000;
  unsigned long count = 0;
  std::vector<std::vector<unsigned long>> taken(kThreads, std::vector<unsigned long>(kCalls));
  std::atomic<unsigned> waiting{kThreads};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All start together, so that their adds overlap.
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
      }
      for (unsigned long& value : taken[t]) value = countCall(&count);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, kThreads * kCalls) << "counts lost";
  std::vector<bool> seen(kThreads * kCalls);
  unsigned long repeated = 0, outside = 0;
  for (const std::vector<unsigned long>& values : taken) {
    for (const unsigned long value : values) {
      if (value >= seen.size()) {
        ++outside;
      } else if (seen[value]) {
        ++repeated;
      } else {
        seen[value] = true;
      }
    }
  }
  EXPECT_EQ(repeated, 0u) << "values taken by two calls";
  EXPECT_EQ(outside, 0u) << "values past the calls' count";
}

}  // namespace
}  // namespace boardid::test
