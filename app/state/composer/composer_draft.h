#pragma once

#include "state/composer/composer_state.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/delay.h"
#include "util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
class ComposerNotifier;

/// The draft document of a composer state: {"v": 1, "post": the post JSON, then the composer's own
/// choices, each only when set}.
Json composerDraftToJson(const ComposerState& state, const DateTime& now);
/// The composer state of a draft document; none for a later format ("v" of 2 or more) or one without a
/// "post" object. Unknown enumeration names leave their choice unset. A post that does not read throws
/// the post reader's exception.
std::optional<ComposerState> composerDraftFromJson(const Json& object);
/// Nothing written, no poll, no post being edited and no article.
bool isComposerBlank(const ComposerState& state);

/// Keeps the post being written in "composer.json": 300 ms after the last change, at once when the
/// composer becomes blank or on `keep`. At its start it reads the document back into a blank composer
/// (never over something written meanwhile); changes before that has finished are not recorded. A
/// process that ends with it `close`s it first.
class ComposerDraftKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds quietTime { 300 };
    static inline const QString document = QStringLiteral("composer.json");

    /// Starts the restore and follows the composer's changes.
    ComposerDraftKeeper(std::shared_ptr<AppStorage> storage, ComposerNotifier* composer, Delay delay = defaultDelay(),
        Clock clock = systemClock, QObject* parent = nullptr);
    /// Writes what is pending.
    ~ComposerDraftKeeper() override;

    bool ready() const { return m_ready; }
    /// Completes when the restore at the start has finished, whatever its outcome.
    QCoro::Task<void> restored();

    /// A new state of the composer.
    void changed(const ComposerStatePtr& state);
    /// Writes the state at once (before the restore has finished: nothing); completes with the last write.
    QCoro::Task<void> keep(ComposerStatePtr state);
    /// Writes the pending state now, if any; completes with the last write.
    QCoro::Task<void> flush();
    /// Writes the pending state now and records nothing after it; completes once the restore, the quiet
    /// waits and the writes it started have all ended, so that a process ending next cuts off no write
    /// (and leaves none of them suspended). The keeper may be destroyed meanwhile.
    QCoro::Task<void> close();

private:
    friend QCoro::Task<void> restoreComposerDraft(QPointer<ComposerDraftKeeper> keeper);
    void startWrite(const ComposerStatePtr& state);
    void flushNow();

    std::shared_ptr<AppStorage> m_storage;
    QPointer<ComposerNotifier> m_composer;
    Delay m_delay;
    Clock m_clock;
    ComposerStatePtr m_pending;
    std::shared_ptr<Completion> m_lastWrite;
    /// The document of the last write, and whether that write failed: the same document is not written
    /// twice in a row (a reset and the keep that follows it both leave the composer blank).
    std::optional<Json> m_lastDocument;
    std::shared_ptr<bool> m_lastFailed;
    std::shared_ptr<Completion> m_restored;
    /// The end of the last quiet wait started: they all last the same, so it ends after the others.
    std::shared_ptr<Completion> m_lastWait;
    std::uint64_t m_timer = 0;
    bool m_ready = false;
    bool m_closed = false;
};

} // namespace pelmora
