// TLS to the upstream server is verified: a server whose certificate nobody vouches for is refused
// before any request goes out.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

// A TLS server with a freshly made self-signed certificate for "127.0.0.1".
struct SelfSignedServer {
  // Builds a fresh P-256 key and a certificate signed with that same key, with the issuer name set
  // to the subject name, so it is self-signed and no store vouches for it.
  SelfSignedServer() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid from now for an hour, so the refusal can only come from the missing trust, never from
    // expiry.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
  }
  ~SelfSignedServer() {
    SSL_CTX_free(context);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  EVP_PKEY* key;
  X509* cert;
  SSL_CTX* context;
};

// The client must fail the handshake and answer 502, so the session cookie in the request never
// reaches a server it cannot verify.
TEST(ForwardTls, AnUntrustedCertificateIsRefused) {
  SelfSignedServer tls;
  std::atomic<bool> request_read{false};
  // Runs once for the single connection expected; request_read becomes true only if the handshake
  // succeeded and request bytes then arrived.
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    SSL* ssl = SSL_new(tls.context);
    SSL_set_fd(ssl, connection.descriptor());
    if (SSL_accept(ssl) == 1) {
      char buffer[1024];
      request_read = SSL_read(ssl, buffer, sizeof buffer) > 0;
    }
    SSL_free(ssl);
  });
  auto state = make_state("https://127.0.0.1:" + std::to_string(upstream.port()));
  auto exchange = forward(state, get("/api/me", {{"Cookie", "session=secret"}}));
  EXPECT_EQ(exchange->status, 502);
  EXPECT_TRUE(exchange->body.starts_with("upstream: SSL certificate problem")) << exchange->body;
  // Exactly one connection shows the refusal was not retried.
  EXPECT_EQ(upstream.connections(), 1);
  // The handshake ended before any request bytes were sent over it.
  EXPECT_FALSE(request_read);
}

}  // namespace
}  // namespace nesk::proxy::testing
