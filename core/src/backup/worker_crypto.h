#pragma once

namespace pelmora {

/// Frees OpenSSL's state of the calling thread (its random generator among it). Pooled worker threads that
/// sealed or opened a file call it when their job ends, so a thread that lives on holds none.
void releaseThreadCryptoState();

} // namespace pelmora
