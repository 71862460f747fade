/*
 * Keeps one process-wide presenter, empty until installed and replaced by a later install; calling
 * it while empty throws.
 */
#include "handoff_presenter.h"

namespace pelmora {

namespace {

HandoffPresenter& installedPresenter()
{
    static HandoffPresenter presenter;
    return presenter;
}

} // namespace

void setHandoffPresenter(HandoffPresenter presenter)
{
    installedPresenter() = std::move(presenter);
}

const HandoffPresenter& handoffPresenter()
{
    return installedPresenter();
}

} // namespace pelmora
