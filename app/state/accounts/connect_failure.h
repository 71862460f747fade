#pragma once

#include "adapters/connect_spec.h"

#include <QString>

#include <exception>

namespace pelmora {

/// The message a failure of connecting shows.
struct ConnectFailureView {
    enum class Place { field, form, toast };
    Place place = Place::form;
    QString message;
    /// The field marked, for `Place::field`.
    QString field;
};

/// What a failure thrown by connecting an account of `spec` shows, and where: beside the field the network
/// refused, above the form, or as a toast for a browser sign-in the person gave up. A server's answer is
/// shown with its secrets redacted.
ConnectFailureView connectFailureView(const std::exception_ptr& failure, const ConnectSpec& spec);

} // namespace pelmora
