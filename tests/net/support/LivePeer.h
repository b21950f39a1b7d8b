// Live tests need the test peer (node with the back end's packages) and the openssl tool. The
// set-up installs both, and under CI their absence fails the test; elsewhere the test is
// skipped with the reason, so a partial machine can still run the rest.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define VEXO_NEED_LIVE_PART(reason)                                                                          \
    do {                                                                                                     \
        if (std::getenv("CI") != nullptr) {                                                                  \
            GTEST_FAIL() << reason;                                                                          \
        }                                                                                                    \
        GTEST_SKIP() << reason;                                                                              \
    } while (false)
