#pragma once
// Makes this test program's libcurl refuse calls on demand, as a libcurl built without an option,
// or one out of memory, would: the program defines the functions itself, so every call to them
// comes here first and goes on to libcurl unless refused.

#include <atomic>

namespace nesk::proxy::testing::curl_refusals {

inline std::atomic<int> easy_option{-1};    // the CURLoption curl_easy_setopt refuses
inline std::atomic<int> multi_option{-1};   // the CURLMoption curl_multi_setopt refuses
inline std::atomic<bool> list_appends{false};  // curl_slist_append has no memory
inline std::atomic<bool> pauses{false};        // curl_easy_pause fails

// Every refusal off again.
inline void reset() {
  easy_option = -1;
  multi_option = -1;
  list_appends = false;
  pauses = false;
}

}  // namespace nesk::proxy::testing::curl_refusals
