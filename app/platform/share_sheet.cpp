#include "platform/share_sheet.h"

namespace pelmora {

namespace {

/// No desktop share sheet exists on Linux.
class NoShareSheet final : public ShareSheet {
public:
    bool available() const override { return false; }
    QCoro::Task<ShareOutcome> share(std::optional<QString>, QList<ShareFile>, std::optional<QRectF>) override
    {
        co_return ShareOutcome::unavailable;
    }
};

} // namespace

std::shared_ptr<ShareSheet> platformShareSheet()
{
    static const auto sheet = std::make_shared<NoShareSheet>();
    return sheet;
}

} // namespace pelmora
