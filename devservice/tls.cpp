#include "tls.h"

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>

namespace orvdev {
namespace {

struct KeyDeleter {
  void operator()(gnutls_x509_privkey_int* k) const { gnutls_x509_privkey_deinit(k); }
};
struct CertDeleter {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter>;
using Cert = std::unique_ptr<gnutls_x509_crt_int, CertDeleter>;

std::string failure(const char* what, int rc) { return std::string(what) + ": " + gnutls_strerror(rc); }

// P-256 keys: quick to make at every start, and every TLS client takes them.
std::string newKey(Key& out) {
  gnutls_x509_privkey_t k = nullptr;
  int rc = gnutls_x509_privkey_init(&k);
  if (rc < 0) return failure("key", rc);
  out.reset(k);
  rc = gnutls_x509_privkey_generate2(k, GNUTLS_PK_ECDSA,
                                     GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0, nullptr, 0);
  return rc < 0 ? failure("key generation", rc) : std::string();
}

// The fields both certificates share: version, a random serial, a validity
// that tolerates a clock a day off, the key and its identifier.
std::string newCert(Cert& out, gnutls_x509_privkey_t key, const char* dn) {
  gnutls_x509_crt_t c = nullptr;
  int rc = gnutls_x509_crt_init(&c);
  if (rc < 0) return failure("certificate", rc);
  out.reset(c);
  unsigned char serial[16];
  if ((rc = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial)) < 0) return failure("serial", rc);
  serial[0] &= 0x7f;  // a positive number
  const time_t now = std::time(nullptr);
  const char* err = nullptr;
  if ((rc = gnutls_x509_crt_set_version(c, 3)) < 0 ||
      (rc = gnutls_x509_crt_set_serial(c, serial, sizeof serial)) < 0 ||
      (rc = gnutls_x509_crt_set_activation_time(c, now - 24 * 3600)) < 0 ||
      (rc = gnutls_x509_crt_set_expiration_time(c, now + 30 * 24 * 3600)) < 0 ||
      (rc = gnutls_x509_crt_set_key(c, key)) < 0 || (rc = gnutls_x509_crt_set_dn(c, dn, &err)) < 0)
    return failure("certificate fields", rc);
  unsigned char id[64];
  size_t idSize = sizeof id;
  if ((rc = gnutls_x509_crt_get_key_id(c, GNUTLS_KEYID_USE_SHA1, id, &idSize)) < 0 ||
      (rc = gnutls_x509_crt_set_subject_key_id(c, id, idSize)) < 0)
    return failure("key identifier", rc);
  return {};
}

std::string pem(gnutls_x509_crt_t c, std::string& out) {
  gnutls_datum_t d{};
  const int rc = gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &d);
  if (rc < 0) return failure("export", rc);
  out.assign(reinterpret_cast<const char*>(d.data), d.size);
  gnutls_free(d.data);
  return {};
}

}  // namespace

TlsAuthority::~TlsAuthority() {
  if (creds_) gnutls_certificate_free_credentials(creds_);
}

std::string TlsAuthority::create(const std::vector<std::string>& hostNames) {
  Key caKey, key;
  Cert ca, cert;
  int rc = 0;
  if (auto e = newKey(caKey); !e.empty()) return e;
  if (auto e = newCert(ca, caKey.get(), "CN=orvane-devservice test authority,O=orvane-devservice"); !e.empty())
    return e;
  if ((rc = gnutls_x509_crt_set_basic_constraints(ca.get(), 1, 0)) < 0 ||
      (rc = gnutls_x509_crt_set_key_usage(ca.get(), GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN)) < 0 ||
      (rc = gnutls_x509_crt_sign2(ca.get(), ca.get(), caKey.get(), GNUTLS_DIG_SHA256, 0)) < 0)
    return failure("authority", rc);

  if (auto e = newKey(key); !e.empty()) return e;
  if (auto e = newCert(cert, key.get(), "CN=orvane-devservice platform hosts,O=orvane-devservice"); !e.empty())
    return e;
  for (const auto& host : hostNames)
    if ((rc = gnutls_x509_crt_set_subject_alt_name(cert.get(), GNUTLS_SAN_DNSNAME, host.data(),
                                                   static_cast<unsigned>(host.size()), GNUTLS_FSAN_APPEND)) < 0)
      return failure("host name", rc);
  unsigned char caId[64];
  size_t caIdSize = sizeof caId;
  if ((rc = gnutls_x509_crt_set_basic_constraints(cert.get(), 0, -1)) < 0 ||
      (rc = gnutls_x509_crt_set_key_usage(cert.get(), GNUTLS_KEY_DIGITAL_SIGNATURE)) < 0 ||
      (rc = gnutls_x509_crt_set_key_purpose_oid(cert.get(), GNUTLS_KP_TLS_WWW_SERVER, 0)) < 0 ||
      (rc = gnutls_x509_crt_get_key_id(ca.get(), GNUTLS_KEYID_USE_SHA1, caId, &caIdSize)) < 0 ||
      (rc = gnutls_x509_crt_set_authority_key_id(cert.get(), caId, caIdSize)) < 0 ||
      (rc = gnutls_x509_crt_sign2(cert.get(), ca.get(), caKey.get(), GNUTLS_DIG_SHA256, 0)) < 0)
    return failure("server certificate", rc);

  if (auto e = pem(cert.get(), certPem_); !e.empty()) return e;
  if (auto e = pem(ca.get(), caPem_); !e.empty()) return e;
  if ((rc = gnutls_certificate_allocate_credentials(&creds_)) < 0) return failure("credentials", rc);
  // The chain goes out whole, so a client that trusts the authority can check it.
  gnutls_x509_crt_t chain[] = {cert.get(), ca.get()};
  if ((rc = gnutls_certificate_set_x509_key(creds_, chain, 2, key.get())) < 0) return failure("credentials", rc);
  return {};
}

}  // namespace orvdev
