#include "util/cancellation.h"
#include "util/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// What a log line and a shown error make of each kind of exception.
TEST(Exceptions, MessagesAndTypeNames)
{
    struct Case {
        std::exception_ptr error;
        QString message;
        QString typeName;
    };
    const Case cases[] = {
        { std::make_exception_ptr(JsonReadException(QStringLiteral("Could not read the post."))),
            QStringLiteral("Could not read the post."), QStringLiteral("JsonReadException") },
        { std::make_exception_ptr(OperationCancelledException(true)), QStringLiteral("The operation was cancelled"),
            QStringLiteral("OperationCancelledException") },
        { std::make_exception_ptr(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"),
            QStringLiteral("runtime_error") },
        { std::make_exception_ptr(42), QStringLiteral("An unknown error occurred."), QStringLiteral("unknown error") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exceptionMessage(c.error), c.message);
        EXPECT_EQ(errorTypeName(c.error), c.typeName);
    }
    EXPECT_EQ(exceptionMessage(nullptr), QString());
}

// A cancellation is one of ours: a handler of the project's exceptions sees it with its flag and text intact.
TEST(Exceptions, CancellationIsOneOfOurs)
{
    try {
        throw OperationCancelledException(true);
    } catch (const PelmoraException& e) {
        EXPECT_STREQ(e.what(), "The operation was cancelled");
        ASSERT_NE(dynamic_cast<const OperationCancelledException*>(&e), nullptr);
        EXPECT_TRUE(dynamic_cast<const OperationCancelledException&>(e).notDelivered());
    }
}

} // namespace
} // namespace pelmora
