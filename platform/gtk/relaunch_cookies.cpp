#include "platform/gtk/relaunch_cookies.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {
namespace {

using nlohmann::json;

constexpr guint kWaitMs = 2000;

// Asynchronous answers awaited by running the default main context, for a bounded time: a network
// side that does not answer costs the cookies, not the relaunch. The state lives on the heap until
// both the waiter and every answer are done with it.
template <class T>
class Pending {
 public:
  explicit Pending(std::size_t answers) : left_(answers) {}

  void answer() {
    if (--left_ == 0 && released_) delete this;
  }
  // True when every answer came in time.
  bool wait() {
    bool timed_out = false;
    const guint timer = g_timeout_add(
        kWaitMs,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (left_ > 0 && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timer);
    return left_ == 0;
  }
  void release() {
    released_ = true;
    if (left_ == 0) delete this;
  }

  T payload{};

 private:
  std::size_t left_;
  bool released_ = false;
};

CookieRecord record_of(SoupCookie* cookie) {
  return CookieRecord{soup_cookie_get_name(cookie),      soup_cookie_get_value(cookie),
                      soup_cookie_get_domain(cookie),    soup_cookie_get_path(cookie),
                      soup_cookie_get_secure(cookie) != 0, soup_cookie_get_http_only(cookie) != 0,
                      static_cast<int>(soup_cookie_get_same_site_policy(cookie))};
}

}  // namespace

std::string encode_cookie_records(const std::vector<CookieRecord>& records) {
  json list = json::array();
  for (const CookieRecord& r : records) {
    list.push_back({{"name", r.name},
                    {"value", r.value},
                    {"domain", r.domain},
                    {"path", r.path},
                    {"secure", r.secure},
                    {"http_only", r.http_only},
                    {"same_site", r.same_site}});
  }
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<CookieRecord> decode_cookie_records(std::string_view text) {
  const json list = json::parse(text, nullptr, false);
  std::vector<CookieRecord> records;
  if (!list.is_array()) return records;
  for (const json& item : list) {
    try {
      records.push_back(CookieRecord{item.at("name").get<std::string>(), item.at("value").get<std::string>(),
                                     item.at("domain").get<std::string>(), item.at("path").get<std::string>(),
                                     item.at("secure").get<bool>(), item.at("http_only").get<bool>(),
                                     item.at("same_site").get<int>()});
    } catch (const json::exception&) {
      return {};
    }
  }
  return records;
}

namespace {

// One reading of the cookies: told once, to whichever comes first of the answer and the time limit.
// It lives until both have come, so neither finds it gone.
struct Collection {
  std::function<void(std::optional<std::string>)> done;
  guint timer = 0;
  bool answered = false;
  bool told = false;

  void tell(const std::vector<CookieRecord>& records) {
    if (told) return;
    told = true;
    std::optional<std::string> variable;
    try {
      const std::string text = encode_cookie_records(records);
      if (!records.empty() && text.size() <= kCarriedCookiesLimit) {
        variable = std::string(kCarriedCookiesVariable) + "=" + text;
      }
    } catch (const std::exception&) {
      // Without the text the next run starts signed out, which is all that is lost.
    }
    try {
      done(std::move(variable));
    } catch (...) {
      // Called from the toolkit: nothing may unwind into it.
    }
  }
  void release_if_finished() {
    if (answered && told) delete this;
  }
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  auto* collection = static_cast<Collection*>(data);
  GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  collection->answered = true;
  if (!collection->told) {
    g_source_remove(collection->timer);
    std::vector<CookieRecord> records;
    try {
      for (GList* item = cookies; item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (soup_cookie_get_expires(cookie) == nullptr) records.push_back(record_of(cookie));
      }
    } catch (const std::exception&) {
      records.clear();
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    collection->tell(records);
  } else {
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  }
  collection->release_if_finished();
}

gboolean on_time_up(gpointer data) {
  auto* collection = static_cast<Collection*>(data);
  collection->tell({});
  collection->release_if_finished();
  return G_SOURCE_REMOVE;
}

}  // namespace

void collect_session_cookies(WebKitCookieManager* manager, std::function<void(std::optional<std::string>)> done) {
  auto* collection = new Collection{std::move(done)};
  collection->timer = g_timeout_add(kWaitMs, on_time_up, collection);
  webkit_cookie_manager_get_all_cookies(manager, nullptr, on_cookies, collection);
}

std::vector<CookieRecord> take_carried_cookies() {
  const char* text = std::getenv(kCarriedCookiesVariable);
  if (text == nullptr) return {};
  std::vector<CookieRecord> records = decode_cookie_records(text);
  // The inherited value stays readable in /proc/<pid>/environ until its bytes are overwritten.
  std::memset(const_cast<char*>(text), 0, std::strlen(text));
  ::unsetenv(kCarriedCookiesVariable);
  return records;
}

void restore_cookies(WebKitCookieManager* manager, const std::vector<CookieRecord>& records) {
  if (records.empty()) return;
  auto* adding = new Pending<bool>(records.size());
  for (const CookieRecord& r : records) {
    SoupCookie* cookie = soup_cookie_new(r.name.c_str(), r.value.c_str(), r.domain.c_str(), r.path.c_str(), -1);
    soup_cookie_set_secure(cookie, r.secure);
    soup_cookie_set_http_only(cookie, r.http_only);
    soup_cookie_set_same_site_policy(cookie, static_cast<SoupSameSitePolicy>(r.same_site));
    webkit_cookie_manager_add_cookie(
        manager, cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          static_cast<Pending<bool>*>(data)->answer();
        },
        adding);
    soup_cookie_free(cookie);
  }
  adding->wait();
  adding->release();
}

}  // namespace nesk::platform::gtk
