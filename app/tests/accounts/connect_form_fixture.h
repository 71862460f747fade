#pragma once

#include "ui/accounts/connect_form.h"

#include "adapters/adapter_registry.h"
#include "platform/app_storage.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_services.h"
#include "storage/account_repository.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"
#include "ui/shell/shell_prompt.h"
#include "util/completion.h"

#include "open_workspace.h"
#include "screen_fakes.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelmora::testing {

/// A network whose connect does what the test says, and remembers what it was handed.
class FormAdapter : public TestAdapter {
public:
    using TestAdapter::TestAdapter;

    std::function<QCoro::Task<ConnectResult>(PlatformTier, ConnectInput, AdapterContext&)> onConnect;
    std::optional<SubscriptionPlans> plans;
    QList<ConnectInput> inputs;

    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override
    {
        inputs.append(input);
        if (onConnect)
            co_return co_await onConnect(tier, std::move(input), context);
        co_return ConnectResult {};
    }
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier) const override { return plans; }
};

/// Services over a temporary data folder, with an in-memory keychain and the adapters the test gives;
/// a form over them that answers its questions and toasts into lists.
class ConnectFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override
    {
        form.reset();
        openWorkspace(nullptr);
        // A connect tells the sign-in tracker without waiting for it: let that finish its storage work,
        // so no task is left suspended on a file job when the test ends. Each of its steps is one file job
        // and one event, and it takes about ten; a round with nothing left to do costs next to nothing.
        for (int round = 0; round < 40; ++round) {
            storageThreadPool()->waitForDone();
            drainEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& s : built)
            s->dispose();
    }

    std::shared_ptr<AppServices> build(
        QList<std::shared_ptr<PlatformAdapter>> adapters, std::function<QCoro::Task<void>(QUrl)> openExternalUrl = {})
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = keychain;
        options.registry = std::make_shared<AdapterRegistry>(adapters);
        options.openExternalUrl = std::move(openExternalUrl);
        options.clock = [at = now] { return at; };
        services = waitForTask(AppServices::create(false, options));
        built.append(services);
        return services;
    }

    /// A form over the services, answering each question with `answer` (none: dismissed).
    ConnectFormController& open(const QString& platformId, PlatformTier tier = PlatformTier::openApi)
    {
        operations = accountOperationsOver(services);
        // The accounts the form knows: what the test put in `known`.
        auto repository = std::make_shared<InMemoryAccountRepository>();
        for (const ConnectedAccount& account : known)
            waitForTask(repository->upsert(account));
        knownStore = std::make_unique<AccountStore>(repository);
        EXPECT_TRUE(waitUntil([this] { return knownStore->loaded(); }));
        form = std::make_unique<ConnectFormController>(ConnectFormSeams { desktop });
        form->setOperations(operations.get());
        form->setAccounts(knownStore.get());
        QObject::connect(form.get(), &ConnectFormController::toasted,
            [this](const QString& message, const QString& icon) { toasts.append(icon + u':' + message); });
        QObject::connect(
            form.get(), &ConnectFormController::connected, [this](const QString& id) { connectedIds.append(id); });
        QObject::connect(form.get(), &ConnectFormController::promptRequested, [this](ShellPrompt* prompt) {
            asked.append(prompt->payload().toMap());
            if (answer)
                prompt->respond(*answer);
            else
                prompt->dismiss();
        });
        form->setTier(enumName(tier));
        form->setPlatformId(platformId);
        return *form;
    }

    void connectNow() { waitForTask(form->connectTask()); }

    std::optional<SecretMap> storedSecrets(const QString& id) { return waitForTask(keychain->read(id)); }
    QList<ConnectedAccount> storedAccounts() { return waitForTask(services->accounts()->all()); }

    QTemporaryDir folder;
    DateTime now = DateTime::utc(2026, 3, 1, 12);
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AccountOperations> operations;
    QList<std::shared_ptr<AppServices>> built;
    std::unique_ptr<AccountStore> knownStore;
    std::unique_ptr<ConnectFormController> form;
    QList<ConnectedAccount> known;
    std::optional<QVariant> answer = QVariant(true);
    QList<QVariantMap> asked;
    QStringList toasts;
    std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
    const QStringList& copied = desktop->copied;
    QStringList connectedIds;
};

inline ConnectField field(QString key, QString label, FieldKind kind, bool required = false, bool secret = false)
{
    ConnectField f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.kind = kind;
    f.required = required;
    f.secret = secret;
    return f;
}

/// The row of a field; a missing one is a fault of the test.
inline const ConnectFieldRow& rowOf(ConnectFormController& form, const QString& key)
{
    for (const auto& row : form.fields()->rows())
        if (row.key == key)
            return row;
    throw std::logic_error("no such row");
}

} // namespace pelmora::testing
