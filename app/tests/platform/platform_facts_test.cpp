#include "platform/platform_facts.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmora {
namespace {

TEST(PlatformFacts, TheJournalKnowsThisProcessByItsId)
{
    EXPECT_EQ(publishProcessIdentity(), QString::number(::getpid()));
}

} // namespace
} // namespace pelmora
