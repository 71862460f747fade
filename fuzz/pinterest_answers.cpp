// Pinterest answers: the user account, board pages, a created board and Pin, a board's Pins, the media
// registration and its status polls, and the error objects of refusals with their rate-limit heads. Every
// call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/pinterest/pinterest_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const PinterestHosts hosts {};

void checkError(const PublishError& e)
{
    check(!e.message.isEmpty(), "a refusal says something", e.message);
    check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
    check(e.kind != PublishErrorKind::quota || e.retryable, "a quota refusal is retryable", e.message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        PinterestApi api(server.adapterContext(), hosts, QStringLiteral("tok"), false, std::chrono::milliseconds(0), 3);
        server.run(api.userAccount());
        if (const auto boards = server.run(api.boards()))
            for (const PinterestBoard& board : *boards)
                check(!board.id.isEmpty(), "a board has an id", board.name);
        if (const auto board = server.run(api.createBoard(QStringLiteral("PELMORA"))))
            check(!board->id.isEmpty(), "a made board has an id", board->name);
        if (const auto pins = server.run(api.boardPins(QStringLiteral("1"), std::nullopt, 25)))
            for (const PinterestPin& pin : pins->pins)
                check(!pin.id.isEmpty(), "a Pin has an id", pin.title);
    }
    {
        fuzz::ScriptedServer server(answers);
        PinterestApi api(server.adapterContext(), hosts, QStringLiteral("tok"), true, std::chrono::milliseconds(0), 3);
        MediaAttachment video;
        video.id = QStringLiteral("clip");
        video.mimeType = QStringLiteral("video/mp4");
        if (const auto id = server.run(api.uploadVideo(video)))
            check(!id->isEmpty(), "a processed video has a media id", *id);
        if (const auto pin = server.run(api.createPin(Json::object(), true)))
            check(!pin->isEmpty(), "a created Pin has an id", *pin);
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), hosts.api.resolved(QUrl(QStringLiteral("/v5/pins"))));
        const DateTime now = DateTime::utc(2026, 3, 1, 12);
        for (const bool trial : { true, false })
            for (const bool video : { true, false })
                checkError(PinterestApi::mapFailure(
                    HttpFailure(response), QStringLiteral("Creating the Pin"), hosts, now, trial, video));
        const auto wait = PinterestApi::resetAfter(response);
        check(!wait || wait->count() >= 0, "a reset is not negative", response.body().left(80));
        if (const auto slot = PinterestApi::uploadSlotOf(response.jsonMap()))
            check(!slot->mediaId.isEmpty(), "a slot has a media id", slot->mediaId);
    }
    return 0;
}
