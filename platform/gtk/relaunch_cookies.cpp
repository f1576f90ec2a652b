#include "platform/gtk/relaunch_cookies.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/core/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {
namespace {

using nlohmann::json;

// How long the network side may take to answer, before what it holds is given up on: a network
// side that does not answer costs the cookies, not the relaunch.
constexpr guint kWaitMs = 2000;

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
  std::string name;  // of the variable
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
      if (!name.empty() && !records.empty() && text.size() <= kCarriedCookiesLimit) {
        variable = name + "=" + text;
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

void collect_session_cookies(WebKitCookieManager* manager, std::string_view variable,
                             std::function<void(std::optional<std::string>)> done) {
  auto* collection = new Collection{std::string(variable), std::move(done)};
  collection->timer = g_timeout_add(kWaitMs, on_time_up, collection);
  webkit_cookie_manager_get_all_cookies(manager, nullptr, on_cookies, collection);
}

std::vector<CookieRecord> take_carried_cookies(std::string_view variable) {
  if (variable.empty()) return {};
  const std::string name(variable);
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return {};
  std::vector<CookieRecord> records = decode_cookie_records(text);
  // The inherited value stays readable in /proc/<pid>/environ until its bytes are overwritten.
  std::memset(const_cast<char*>(text), 0, std::strlen(text));
  ::unsetenv(name.c_str());
  return records;
}

namespace {

// One putting back of the cookies: `then` runs once, at the last answer or at the time limit,
// whichever comes first. It lives until every answer has come, so none finds it gone.
struct Restoring {
  std::function<void()> then;
  std::size_t left = 0;
  guint timer = 0;
  bool told = false;

  void tell() {
    if (told) return;
    told = true;
    // Called from the toolkit: nothing may unwind into it.
    platform::guarded([&] { then(); });
  }
  void answered() {
    if (--left > 0) return;
    if (!told) g_source_remove(timer);
    tell();
    delete this;
  }
};

gboolean on_restore_time_up(gpointer data) {
  static_cast<Restoring*>(data)->tell();
  return G_SOURCE_REMOVE;
}

}  // namespace

void restore_cookies(WebKitCookieManager* manager, const std::vector<CookieRecord>& records,
                     std::function<void()> then) {
  if (records.empty()) return then();
  auto* restoring = new Restoring{std::move(then), records.size()};
  restoring->timer = g_timeout_add(kWaitMs, on_restore_time_up, restoring);
  for (const CookieRecord& r : records) {
    SoupCookie* cookie = soup_cookie_new(r.name.c_str(), r.value.c_str(), r.domain.c_str(), r.path.c_str(), -1);
    soup_cookie_set_secure(cookie, r.secure);
    soup_cookie_set_http_only(cookie, r.http_only);
    soup_cookie_set_same_site_policy(cookie, static_cast<SoupSameSitePolicy>(r.same_site));
    webkit_cookie_manager_add_cookie(
        manager, cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          static_cast<Restoring*>(data)->answered();
        },
        restoring);
    soup_cookie_free(cookie);
  }
}

}  // namespace nesk::platform::gtk
