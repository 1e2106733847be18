// Precompiled for test code: the common set and the test frameworks.
#pragma once

#include "cmake/kestu_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// GCC refuses a precompiled Qt Test: it reads QT_TESTCASE_BUILDDIR, which
// each test program defines to a folder of its own.
#if defined(__clang__)
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#endif
