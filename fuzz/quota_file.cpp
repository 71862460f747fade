// "quota.json" as a file holds it: the straight reader of plain events agrees with the general reader
// (the same events, or the same refusal), read whole or in pieces of any size, and with what a cut leaves
// out left out; what was read writes in the stored form and reads back the same, and the held index
// counts as a scan of the events does.

#include "support/fuzz_support.h"

#include "quota/quota_file.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <algorithm>
#include <optional>

using namespace pelmora;
using fuzz::check;

namespace {

struct Outcome {
    std::optional<QList<QuotaEvent>> events;
    QString refusal;
};

// The same events at the same moments: a time stored without a zone reads as local and is written in
// UTC, which names the same moment.
bool sameMoments(const QList<QuotaEvent>& a, const QList<QuotaEvent>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].accountId != b[i].accountId || a[i].ruleId != b[i].ruleId || a[i].count != b[i].count
            || !a[i].at.isAtSameMomentAs(b[i].at))
            return false;
    }
    return true;
}

template<typename Read> Outcome outcomeOf(Read read)
{
    try {
        return { read(), {} };
    } catch (const JsonReadException& e) {
        return { std::nullopt, e.message() };
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::bytesOf(data, size);
    const QString name = QStringLiteral("quota.json");
    const Outcome straight = outcomeOf([&] { return readQuotaText(text, name).events(); });
    const Outcome general = outcomeOf([&] { return readQuotaDocument(text, name); });
    check(straight.refusal == general.refusal, "both readers refuse alike", straight.refusal + u'\n' + general.refusal);
    check(straight.events == general.events, "both readers read the same events");
    // In pieces of a size the input picks, and with the first event's rule cut at its time.
    const std::size_t pieceSize = size == 0 ? 1 : 1 + data[0] % 17;
    QuotaCuts cuts;
    if (general.events && !general.events->isEmpty())
        cuts.insert(general.events->front().ruleId, general.events->front().at);
    std::optional<HeldQuotaEvents> cutRead;
    const Outcome pieces = outcomeOf([&] {
        std::size_t given = 0;
        const auto nextPiece = [&] {
            const std::size_t n = std::min(pieceSize, text.size() - given);
            const QByteArray piece(text.data() + given, static_cast<qsizetype>(n));
            given += n;
            return piece;
        };
        const auto wholeText = [&] { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); };
        cutRead = readQuotaPieces(nextPiece, wholeText, name, cuts);
        return cutRead->events();
    });
    check(pieces.refusal == general.refusal, "a read in pieces refuses as the general reader", pieces.refusal);
    std::optional<QList<QuotaEvent>> kept = general.events;
    if (kept) {
        kept->removeIf([&](const QuotaEvent& e) {
            const auto cut = cuts.constFind(e.ruleId);
            return cut != cuts.cend() && e.at < *cut;
        });
    }
    check(pieces.events == kept, "a read in pieces keeps what the cut does not leave out");
    if (cutRead) {
        for (auto cut = cuts.cbegin(); cut != cuts.cend(); ++cut) {
            const bool leftAny = kept->size() != general.events->size();
            check(cutRead->holdsSince(cut.key(), *cut), "what the cut keeps is held");
            check(cutRead->leftOut().contains(cut.key()) == leftAny, "what was left out is noted");
        }
    }
    if (!straight.events)
        return 0;
    const QList<QuotaEvent>& events = *straight.events;
    Json list = Json::array();
    for (const QuotaEvent& e : events)
        list.push_back(e.toJson());
    const QByteArray written = writeQuotaText(events);
    check(written == encodeJsonBytes(list), "the stored form is encodeJson's");
    check(
        sameMoments(readQuotaText(std::string_view(written.constData(), static_cast<std::size_t>(written.size())), name)
                        .events(),
            events),
        "what was written reads back the same");
    HeldQuotaEvents held = readQuotaText(text, name);
    for (const QuotaEvent& e : events) {
        std::int64_t sum = 0;
        for (const QuotaEvent& other : events) {
            if (other.accountId == e.accountId && other.ruleId == e.ruleId && other.at >= e.at)
                sum += other.count;
        }
        check(held.countSince(e.accountId, e.ruleId, e.at) == sum, "the index counts as a scan does");
    }
    check(held.text() == written, "the held events write as their list does");
    return 0;
}
