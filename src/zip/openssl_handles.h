// Owning handles of libcrypto objects: each frees its object when it goes, on every
// way out, so that no library context is ever held by a raw owning pointer.
#pragma once

#include <openssl/evp.h>

#include <memory>

template <auto Free> struct TLibcryptoFree {
    template <typename T> void operator()(T *Object) const { Free(Object); }
};

using TEvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TLibcryptoFree<&EVP_CIPHER_CTX_free>>;
using TEvpMac = std::unique_ptr<EVP_MAC, TLibcryptoFree<&EVP_MAC_free>>;
using TEvpMacCtx = std::unique_ptr<EVP_MAC_CTX, TLibcryptoFree<&EVP_MAC_CTX_free>>;
