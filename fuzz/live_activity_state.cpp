// The live activity's two records as the host hands them over: a content state or attributes that read
// write again to a form that reads back as the same record with the same hash, and what the views show of
// a state stays within what the state holds.

#include "support/fuzz_support.h"

#include "live_activity.h"
#include "presentation.h"

using namespace pelmora::live_activity;
using pelmora::fuzz::check;

namespace {

void checkShown(const ContentState& state, bool stale)
{
    const Presentation shown = present(state, stale);
    check(shown.headline == (stale ? state.pausedLabel : state.label), "the headline is the label of the flag");
    check(shown.count == (stale ? state.pausedShortLabel : state.shortLabel), "the count is the label of the flag");
    check(!shown.arcFraction || (*shown.arcFraction > 0 && *shown.arcFraction <= 1), "the arc lies within the ring");
    check(!stale || (!shown.arcFraction && !shown.stageLine && !shown.progressValue),
        "a stale activity shows no progress and no stage");
    check(shown.failureBadge() == (state.failedLabel && !state.failedLabel->isEmpty()),
        "the badge shows exactly for a failure line");
    check(shown.effectivePause == (stale || state.paused.value_or(false)), "paused when stale or said so");
}

void contentState(QByteArrayView input)
{
    ContentState state;
    try {
        state = ContentState::fromJson(input);
    } catch (const DecodingError& error) {
        check(!error.message().isEmpty(), "a decoding error says why");
        return;
    }
    const QByteArray written = state.toJson();
    ContentState again;
    try {
        again = ContentState::fromJson(written);
    } catch (const DecodingError& error) {
        pelmora::fuzz::broken("what was written reads back", error.message());
    }
    check(again == state, "the state reads back equal", QString::fromUtf8(written));
    check(qHash(again, 1) == qHash(state, 1), "equal states hash alike");
    check(again.toJson() == written, "writing is stable", QString::fromUtf8(written));
    checkShown(state, false);
    checkShown(state, true);
}

void attributes(QByteArrayView input)
{
    try {
        const PublishActivityAttributes read = PublishActivityAttributes::fromJson(input);
        check(PublishActivityAttributes::fromJson(read.toJson()) == read, "the attributes read back equal");
    } catch (const DecodingError& error) {
        check(!error.message().isEmpty(), "a decoding error says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    contentState(input);
    attributes(input);
    return 0;
}
