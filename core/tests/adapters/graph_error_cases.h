#pragma once

// The error tables of the families on Meta's Graph API (Facebook, Instagram), as their tests read them: an
// answer's error object and what the table makes of it.

#include "model/publish_result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora::testing {

/// A Graph API error object saying `message`, with `fields` (its code, subcode, …) besides.
inline QByteArray graphErrorObject(const QByteArray& message, const QByteArray& fields)
{
    return R"({"error":{"message":")" + message + R"(","type":"OAuthException",)" + fields + R"(,"fbtrace_id":"A1"}})";
}

/// One case of a Graph family's error table: the answer's status and the fields of its error object, and what
/// it becomes: its kind, whether a retry may help, whether the network refuses the post for good, and how its
/// sentence ends.
struct GraphErrorCase {
    int status;
    QByteArray fields;
    PublishErrorKind kind;
    bool retryable;
    bool notAllowed;
    QString ending;
};

/// Each case as `mapped` reads it: its kind, retry and refusal, a sentence that starts with `start` and ends
/// as the case says.
inline void expectGraphErrors(const QList<GraphErrorCase>& cases,
    const std::function<PublishError(const GraphErrorCase&)>& mapped, const QString& start)
{
    for (const GraphErrorCase& c : cases) {
        const PublishError e = mapped(c);
        EXPECT_EQ(e.kind, c.kind) << c.fields.toStdString();
        EXPECT_EQ(e.retryable, c.retryable) << c.fields.toStdString();
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed) << c.fields.toStdString();
        EXPECT_TRUE(e.message.startsWith(start)) << e.message.toStdString();
        EXPECT_TRUE(e.message.endsWith(c.ending)) << e.message.toStdString();
    }
}

} // namespace pelmora::testing
