// The stand-in's own test authority and the one server certificate it issues
// at start for the platform host names, so that https pages of those names can
// be served on loopback. Nothing here is ever trusted by default: a client
// trusts the certificate only when it is pointed at the file.
#pragma once

#include <gnutls/gnutls.h>

#include <string>
#include <vector>

namespace orvdev {

class TlsAuthority {
public:
  TlsAuthority() = default;
  TlsAuthority(const TlsAuthority&) = delete;
  TlsAuthority& operator=(const TlsAuthority&) = delete;
  ~TlsAuthority();

  // Makes a fresh authority and a certificate it signs for `hostNames`;
  // answers an error text, empty on success.
  std::string create(const std::vector<std::string>& hostNames);

  const std::string& certificatePem() const { return certPem_; }  // the server's certificate
  const std::string& authorityPem() const { return caPem_; }       // who signed it
  gnutls_certificate_credentials_t credentials() const { return creds_; }

private:
  std::string certPem_, caPem_;
  gnutls_certificate_credentials_t creds_ = nullptr;
};

}  // namespace orvdev
