#pragma once

#include <gtest/gtest.h>

#include "platform/toolkit/toolkit.h"

// Runs action and expects it to raise an error of class T of the toolkit's
// family (thrown as a pointer); the error is released either way.
template <class T, class Action>
void ExpectToolkitError(Action action)
{
    try {
        action();
        ADD_FAILURE() << "no error was raised";
    } catch (CException* e) {
        EXPECT_NE(dynamic_cast<T*>(e), nullptr) << "an error of another class was raised";
        e->Delete();
    }
}
