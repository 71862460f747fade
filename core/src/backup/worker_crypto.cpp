#include "backup/worker_crypto.h"

#include "util/openssl_library.h"

namespace pelmora {

void releaseThreadCryptoState()
{
    // A process that never opened the library has no state of it in any thread.
    if (openssl::opened())
        openssl::library().OPENSSL_thread_stop();
}

} // namespace pelmora
