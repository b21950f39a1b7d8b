// Live tests need the test peer (node with the back end's packages) and the openssl tool. The
// set-up installs both, and under CI their absence fails the test; elsewhere the test is
// skipped with the reason, so a partial machine can still run the rest.
#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#define VEXO_NEED_LIVE_PART(reason)                                                                          \
    do {                                                                                                     \
        if (std::getenv("CI") != nullptr) {                                                                  \
            GTEST_FAIL() << reason;                                                                          \
        }                                                                                                    \
        GTEST_SKIP() << reason;                                                                              \
    } while (false)

namespace vexo::net::testing {

// A fixture whose every test gets a test peer of its own, started fresh.
class LivePeerTest : public ::testing::Test {
protected:
    void SetUp() override { StartPeer(); }

    // Starts the peer with extra arguments; without node the test is skipped or fails as above.
    void StartPeer(const std::vector<std::string>& extra = {}) {
        auto peer = TestPeer::Start(0, extra);
        if (!peer)
            VEXO_NEED_LIVE_PART("node or the devserver packages are missing");
        m_peer = std::move(*peer);
    }

    TestPeer m_peer;
};

} // namespace vexo::net::testing
