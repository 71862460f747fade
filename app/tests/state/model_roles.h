#pragma once

#include <QByteArray>
#include <QHash>

#include <gtest/gtest.h>

namespace pelmora::testing {

/// The role a model's delegates read by that name, as QML finds it; a name the model lacks fails the test.
template<typename Model> int roleOf(const char* name)
{
    const Model model;
    const int role = model.roleNames().key(QByteArray(name), -1);
    EXPECT_NE(role, -1) << "no role " << name;
    return role;
}

} // namespace pelmora::testing
