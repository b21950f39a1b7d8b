// Start-up with a stored session token against the reference back end: the wall time from
// loading the menu scene to the lobby shown (the splash's own 1 s wait is not included).
// Frames are run back to back; the game's waits run on the manual clock, the server answers
// in real time.
#include "../../tests/e2e/DevServer.h"
#include "../../tests/e2e/MenuClient.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unistd.h>

namespace {

using namespace vexo::testing;

// Signs a number in through the panels once, leaving its token in the store of `dir`.
bool SignInOnce(const fs::path& dir, DevServer& server) {
    Client client(dir, server.ApiBase());
    client.Start();
    client.Run(0.6);
    client.Button("btnMobileLogin")->Click();
    client.Input("EnterMobileNumber")->SetText("9877778888");
    client.Button("btnSendOtp")->Click();
    if (!client.Until([&] { return client.X("enterOtpUI") == 0; })) {
        return false;
    }
    client.Input("EnterOtp")->SetText(server.WaitForOtp("9877778888"));
    client.Button("btnVerifyOtp")->Click();
    if (!client.Until([&] { return client.X("signupUpdateProfile") == 0; })) {
        return false;
    }
    client.Input("EnterUsername")->SetText("bench_88");
    client.Button("btnUpdateProfile")->Click();
    return client.Until([&] { return client.Active("LobbyUI"); });
}

// state.range(0): 1 paces the frames at 60 a second as the window does, 0 runs them back to back.
void BM_StoredTokenToLobby(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
    DevServer server;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("vexo-startup-bench-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(random()));
    fs::create_directories(dir);
    if (!server.Started() || !SignInOnce(dir, server)) {
        state.SkipWithError("the reference back end did not start or the sign-in failed");
        return;
    }
    for (auto _ : state) {
        Client client(dir, server.ApiBase());
        client.Start();
        const auto in_lobby = [&] { return client.Active("LobbyUI"); };
        const bool reached = paced ? client.UntilPaced(in_lobby) : client.Until(in_lobby);
        if (!reached || client.Y("TitleUI") != vexo::shell::TitleScreen::kTitleHiddenY) {
            state.SkipWithError("the restart did not land in the lobby");
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_StoredTokenToLobby)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("paced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
