// Incremental SHA-256, for digesting a file chunk by chunk without keeping it.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "kv_readonly/coding.h"

namespace corvane::kv_readonly {

class Sha256 {
 public:
  // Throws std::runtime_error when the digest cannot be set up.
  Sha256();

  void update(Bytes data);
  // The digest of everything passed to update(), as 64 lower-case hexadecimal
  // characters. Call once; the object is spent afterwards.
  [[nodiscard]] std::string hex_digest();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace corvane::kv_readonly
