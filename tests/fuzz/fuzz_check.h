#pragma once
// A property a fuzz target checks: when it fails, the process stops at once with a message, so
// the fuzzer keeps the input and the replaying test fails.

#include <cstdio>
#include <cstdlib>

#define NESK_FUZZ_CHECK(condition)                                                            \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
