#pragma once

// The types whose layout the two compilers must agree on, measured where this is included. `Side` is a type
// of the including file's own (in an unnamed namespace), so that each side's list is made by its own
// compiler rather than by one shared copy of the function.

#include "compiler_probe.h"

#include "model/media_attachment.h"
#include "model/post.h"
#include "util/date_time.h"
#include "util/logger.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace pelmora::probe {

template<typename Side> std::vector<Layout> layoutsOf()
{
    std::vector<Layout> layouts;
#define PELMORA_PROBE_LAYOUT(...) layouts.push_back({ #__VA_ARGS__, sizeof(__VA_ARGS__), alignof(__VA_ARGS__) })
    PELMORA_PROBE_LAYOUT(QString);
    PELMORA_PROBE_LAYOUT(QByteArray);
    PELMORA_PROBE_LAYOUT(QStringList);
    PELMORA_PROBE_LAYOUT(QVariant);
    PELMORA_PROBE_LAYOUT(QDateTime);
    PELMORA_PROBE_LAYOUT(QList<Json>);
    PELMORA_PROBE_LAYOUT(std::string);
    PELMORA_PROBE_LAYOUT(std::function<void()>);
    PELMORA_PROBE_LAYOUT(std::optional<QString>);
    PELMORA_PROBE_LAYOUT(std::variant<std::monostate, QString, std::exception_ptr>);
    PELMORA_PROBE_LAYOUT(std::shared_ptr<QObject>);
    PELMORA_PROBE_LAYOUT(std::exception_ptr);
    PELMORA_PROBE_LAYOUT(std::chrono::system_clock::time_point);
    PELMORA_PROBE_LAYOUT(Json);
    PELMORA_PROBE_LAYOUT(QCoro::Task<QString>);
    PELMORA_PROBE_LAYOUT(QCoro::detail::TaskPromise<QString>);
    PELMORA_PROBE_LAYOUT(QCoro::detail::TaskPromise<Json>);
    PELMORA_PROBE_LAYOUT(QCoro::detail::TaskPromise<void>);
    PELMORA_PROBE_LAYOUT(Delay);
    PELMORA_PROBE_LAYOUT(DateTime);
    PELMORA_PROBE_LAYOUT(Logger);
    PELMORA_PROBE_LAYOUT(MediaAttachment);
    PELMORA_PROBE_LAYOUT(Post);
    PELMORA_PROBE_LAYOUT(Sample);
    PELMORA_PROBE_LAYOUT(Circle);
#undef PELMORA_PROBE_LAYOUT
    return layouts;
}

} // namespace pelmora::probe
