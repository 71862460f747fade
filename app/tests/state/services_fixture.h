#pragma once

#include "platform/app_storage.h"
#include "state/app_services.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"

#include "data_folder.h"
#include "open_workspace.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora::testing {

/// Service containers over one temporary data folder, with an in-memory keychain; every container built
/// is taken out of the application's state and disposed after the test.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
    }
    void TearDown() override
    {
        openWorkspace(nullptr);
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& services : built)
            services->dispose();
        finishStorageWork();
    }
    std::shared_ptr<AppServices> build(bool demo)
    {
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        auto services = waitForTask(AppServices::create(demo, options));
        built.append(services);
        return services;
    }

    DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    QList<std::shared_ptr<AppServices>> built;
};

} // namespace pelmora::testing
