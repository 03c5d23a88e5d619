# SPDX-License-Identifier: Apache-2.0
# What the tests and the benchmarks need of this machine, looked for before
# either is configured, so that one configure names everything missing at
# once, with the command that installs it and the way to go without.

set(BOARDID_MISSING)
set(BOARDID_MISSING_PACKAGES)
if(BOARDID_TESTS)
  find_program(BOARDID_PYTHON NAMES python3)
  if(NOT BOARDID_PYTHON)
    list(APPEND BOARDID_MISSING "python3, the tests' judges")
    list(APPEND BOARDID_MISSING_PACKAGES python3)
  endif()
  # The GoogleTest programs, for the C libraries that have a C++ runtime
  # here (musl has none: its processes run the C host alone).
  if(NOT BOARDID_C_LIBRARY STREQUAL "musl")
    find_package(GTest QUIET)
    if(NOT GTest_FOUND AND NOT EXISTS ${BOARDID_GTEST_SOURCE_DIR}/CMakeLists.txt)
      list(APPEND BOARDID_MISSING "GoogleTest for the target, installed or as its sources in \
BOARDID_GTEST_SOURCE_DIR (${BOARDID_GTEST_SOURCE_DIR}): Debian's googletest puts them there, and they build for \
any target, and libgtest-dev serves native builds")
      list(APPEND BOARDID_MISSING_PACKAGES googletest)
    endif()
    # Headers alike for every target: the build host's, for cross builds too.
    find_path(BOARDID_NLOHMANN_JSON_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH)
    if(NOT BOARDID_NLOHMANN_JSON_DIR)
      list(APPEND BOARDID_MISSING "nlohmann's JSON for Modern C++, the tool's tests' reader of its JSON")
      list(APPEND BOARDID_MISSING_PACKAGES nlohmann-json3-dev)
    endif()
  endif()
endif()
if(BOARDID_BENCHMARKS)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND BOARDID_MISSING "Google Benchmark, the benchmarks'")
    list(APPEND BOARDID_MISSING_PACKAGES libbenchmark-dev)
  endif()
endif()
if(BOARDID_MISSING)
  list(JOIN BOARDID_MISSING "\n  " BOARDID_MISSING_TEXT)
  list(JOIN BOARDID_MISSING_PACKAGES " " BOARDID_MISSING_PACKAGES_TEXT)
  set(BOARDID_WITHOUT)
  if(BOARDID_TESTS)
    list(APPEND BOARDID_WITHOUT -DBOARDID_BUILD_TESTS=OFF)
  endif()
  if(BOARDID_BENCHMARKS)
    list(APPEND BOARDID_WITHOUT -DBOARDID_BUILD_BENCHMARKS=OFF)
  endif()
  list(JOIN BOARDID_WITHOUT " " BOARDID_WITHOUT_TEXT)
  message(FATAL_ERROR "This build lacks:\n  ${BOARDID_MISSING_TEXT}\n"
    "On Debian: apt-get install ${BOARDID_MISSING_PACKAGES_TEXT}\n"
    "Or configure without what needs them: ${BOARDID_WITHOUT_TEXT}")
endif()
