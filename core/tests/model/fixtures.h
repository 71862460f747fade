#pragma once

#include "util/json.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelmora::testing {

/// The text of a stored-format fixture under tests/fixtures/model, without a final line end.
inline std::string readModelFixture(const QString& name)
{
    QFile file(QStringLiteral(PELMORA_MODEL_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    std::string text = file.readAll().toStdString();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

/// Reads every element of a fixture's list through `roundTrip` (read the record, write it again) and
/// gives the list written back as stored text.
inline std::string rewriteFixtureList(const std::string& text, const std::function<Json(const Json&)>& roundTrip)
{
    const Json list = decodeJson(text, QStringLiteral("the fixture"));
    Json out = Json::array();
    for (const auto& element : list)
        out.push_back(roundTrip(element));
    return encodeJson(out);
}

/// The sentence of the JsonReadException that `read` throws, or "" when it reads.
template<typename F> std::string readFailure(F&& read)
{
    try {
        read();
        return "";
    } catch (const JsonReadException& e) {
        return e.message().toStdString();
    }
}

} // namespace pelmora::testing
