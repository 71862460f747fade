#pragma once

#include "signin/sign_in_status.h"
#include "signin/sign_in_warnings.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace pelmora {

class LiveListDriver;

/// What the sign-in views watch: every stored status and the warning ledger, each read whole at the start
/// and again after every change of its store; the clock they judge by; and a tick every minute so that
/// countdowns move on.
///
/// A burst of changes gives a burst of reads, each delivering the store as it was then. A read that fails
/// keeps the previous value and is tried again after 2 s.
///
/// The minute tick runs on the given delay (virtual time in tests); without one, on a timer of the object's
/// own, so that nothing stays waiting once it is gone.
class SignInWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool statusesLoaded READ statusesLoaded NOTIFY statusesChanged)
    Q_PROPERTY(bool ledgerLoaded READ ledgerLoaded NOTIFY ledgerChanged)
    /// Counts the minutes since the state was made.
    Q_PROPERTY(int minute READ minute NOTIFY minuteChanged)

public:
    static constexpr std::chrono::milliseconds minuteLength { std::chrono::minutes(1) };

    SignInWatch(std::shared_ptr<SignInStatusStore> statuses, std::shared_ptr<SignInWarningStore> warnings,
        Clock clock = systemClock, Delay delay = {}, QObject* parent = nullptr);
    ~SignInWatch() override;

    /// By account id; empty until the first read.
    const SignInStatusMap& statuses() const { return m_statuses; }
    bool statusesLoaded() const { return m_statusesLoaded; }
    const SignInWarningLedger& ledger() const { return m_ledger; }
    bool ledgerLoaded() const { return m_ledgerLoaded; }
    const Clock& clock() const { return m_clock; }
    DateTime now() const { return m_clock(); }
    int minute() const { return m_minute; }

Q_SIGNALS:
    /// After every read of the statuses, whether or not they differ.
    void statusesChanged();
    void ledgerChanged();
    void minuteChanged();

public:
    struct Token;

private:
    void takeStatuses(SignInStatusMap statuses);
    void takeLedger(SignInWarningLedger ledger);
    void tick();

    std::shared_ptr<SignInStatusStore> m_statusStore;
    std::shared_ptr<SignInWarningStore> m_warningStore;
    Clock m_clock;
    SignInStatusMap m_statuses;
    bool m_statusesLoaded = false;
    SignInWarningLedger m_ledger;
    bool m_ledgerLoaded = false;
    int m_minute = 0;
    std::shared_ptr<Token> m_alive;
    std::unique_ptr<LiveListDriver> m_statusReads;
    std::unique_ptr<LiveListDriver> m_ledgerReads;
};

} // namespace pelmora
