#pragma once
#include <gtest/gtest.h>

#include "pressmark/testsupport/decks.h"

// Skips the test (fails it under CI) when the corpus is missing.
#define PRESSMARK_REQUIRE_CORPUS()                                                    \
    do {                                                                              \
        if (const auto missing_ = ::pressmark::testing::corpusMissing()) {            \
            if (::pressmark::testing::underCi()) FAIL() << *missing_ << " (CI=true)"; \
            GTEST_SKIP() << *missing_;                                                \
        }                                                                             \
    } while (0)
