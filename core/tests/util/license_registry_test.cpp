#include "util/license_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

TEST(LicenseRegistry, MakesEachTextOnlyWhenTheListIsRead)
{
    // The registry outlives the test, so the counter is shared rather than borrowed.
    const auto made = std::make_shared<int>(0);
    LicenseRegistry::addLicense({ QStringLiteral("Sample data") }, [made] {
        ++*made;
        return QStringLiteral("Sample licence");
    });
    EXPECT_EQ(*made, 0);
    const QList<LicenseEntry> first = LicenseRegistry::licenses();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.last(), (LicenseEntry { { QStringLiteral("Sample data") }, QStringLiteral("Sample licence") }));
    EXPECT_EQ(*made, 1);
    LicenseRegistry::licenses();
    EXPECT_EQ(*made, 2) << "the text is read again for each list, never kept";
}

} // namespace
} // namespace pelmora
