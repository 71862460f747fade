#include "backup/worker_crypto.h"

#include <openssl/crypto.h>

namespace pelmora {

void releaseThreadCryptoState()
{
    OPENSSL_thread_stop();
}

} // namespace pelmora
