// The libcurl functions of curl_refusals.h. Each option takes one argument, whose type its number
// gives; it is passed on as that type.

#define CURL_DISABLE_TYPECHECK
#include "curl_refusals.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

using namespace nesk::proxy::testing;

// The lookup uses RTLD_NEXT, so the name resolves to the next definition after this program's own,
// which is libcurl's.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  // The static pointer is looked up on the first call only, and that initialization is
  // thread-safe.
  static const auto real = next<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  // The refusal is checked before the variadic argument is read, so a refused option consumes
  // nothing; the default of -1 matches no option.
  if (option == curl_refusals::easy_option) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLcode code;
  // libcurl encodes each option's argument type in its number range: below 10000 a long, 30000 to
  // 39999 a curl_off_t, and every other range a pointer.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(easy, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = real(easy, option, va_arg(args, curl_off_t));
  } else {
    code = real(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

extern "C" CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  static const auto real = next<CURLMcode (*)(CURLM*, CURLMoption, ...)>("curl_multi_setopt");
  if (option == curl_refusals::multi_option) return CURLM_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLMcode code;
  // Multi options have no blob range, so every number from the off_t base upward is read as a
  // curl_off_t.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(multi, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T) {
    code = real(multi, option, va_arg(args, curl_off_t));
  } else {
    code = real(multi, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

extern "C" curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  static const auto real = next<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
  // A null result is what curl_slist_append gives when it cannot allocate, so callers see an
  // out-of-memory failure.
  if (curl_refusals::list_appends) return nullptr;
  return real(list, text);
}

extern "C" CURLcode curl_easy_pause(CURL* easy, int bitmask) {
  static const auto real = next<CURLcode (*)(CURL*, int)>("curl_easy_pause");
  // A refused pause returns an error and leaves the transfer's state unchanged.
  if (curl_refusals::pauses) return CURLE_BAD_FUNCTION_ARGUMENT;
  return real(easy, bitmask);
}
