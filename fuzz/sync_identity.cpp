// The sync identity: the predicates by which two copies of one account are compared wherever they meet in
// sync, and the side that seeds a first join. The input is a JSON list: two accounts, then their keys.

#include "support/fuzz_support.h"

#include "sync/sync_identity.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> json = parseJson(fuzz::bytesOf(data, size));
    if (!json || !json->is_array() || json->empty())
        return 0;
    const Json& a = (*json)[0];
    const Json b = json->size() > 1 ? (*json)[1] : a;
    const Json keysA = json->size() > 2 ? (*json)[2] : Json::object();
    const Json keysB = json->size() > 3 ? (*json)[3] : Json::object();

    for (const Json* account : { &a, &b }) {
        naturalAccountKey(*account);
        accountServer(*account);
        handoffSite(*account);
        if (const auto handle = normalizedAccountHandle(*account))
            check(normalizedAccountHandle(Json(handle->toStdString())) == handle, "a handle's normal form is its own",
                *handle);
        check(compareConnections(*account, *account) == 0, "an account compares equal to itself");
    }
    check(sharesRegistration(a, b) == sharesRegistration(b, a), "sharing a registration is symmetric");
    check(isSameConnectedAccount(a, b) == isSameConnectedAccount(b, a), "being the same account is symmetric");
    const int ab = compareConnections(a, b);
    const int ba = compareConnections(b, a);
    check((ab > 0) == (ba < 0) && (ab == 0) == (ba == 0), "comparing connections is antisymmetric");
    check(!(holdsNewerSignIn(a, keysA, b, keysB) && holdsNewerSignIn(b, keysB, a, keysA)),
        "only one side holds the newer sign-in");

    QList<Json> accounts;
    for (const Json& value : *json)
        accounts.append(value);
    const SyncSideSummary summary = SyncSideSummary::ofAccounts(accounts);
    check(summary.count >= 0 && summary.count <= accounts.size(), "a summary counts what it was given");
    const SyncSideSummary none;
    chooseSyncSeed(summary, none);
    chooseSyncSeed(none, summary);
    return 0;
}
