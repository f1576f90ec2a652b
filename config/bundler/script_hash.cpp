/*
 * Computes a SHA-256 digest with GLib's checksum API and renders it as a quoted Base64 hash
 * source; unique_ptr deleters free both GLib allocations.
 */
#include "config/bundler/script_hash.h"

#include <glib.h>

#include <memory>

namespace nesk::config {

std::string sha256_source(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                              &g_checksum_free);
  g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  // digest_size goes in as the buffer's 32 bytes and comes back as the bytes written; 32 bytes
  // encode to 44 Base64 characters, which with the prefix and quotes make 53.
  g_checksum_get_digest(sum.get(), digest, &digest_size);
  std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, digest_size), &g_free);
  return "'sha256-" + std::string(base64.get()) + "'";
}

}  // namespace nesk::config
