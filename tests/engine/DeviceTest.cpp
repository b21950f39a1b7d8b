// Device description, interface addresses, reachability and URL opening.
#include "engine/Device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace vexo::engine {
namespace {

// Each row goes through OpenUrlCommand, which only builds the argument list, so no browser opens.
// The refused rows pin the rules: a scheme that starts with a letter, something after the colon,
// no space or newline, and a limit on length that 9000 extra characters exceed.
TEST(OpenUrlCommand, PassesTheUrlAsOneArgumentAndRefusesWhatCouldBeAnOption) {
    struct Case {
        const char* name;
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"https page", "https://vexovadu.example/terms?lang=en&x=1", true},
        {"mail", "mailto:support@vexovadu.example", true},
        {"app scheme with plus", "whatsapp+share://send?phone=91", true},
        {"shell metacharacters stay text", "https://example.invalid/a;b|c$(d)`e`", true},
        {"empty", "", false},
        {"option lookalike", "--help", false},
        {"leading dash scheme", "-x:y", false},
        {"no scheme", "example.invalid/page", false},
        {"scheme only", "https:", false},
        {"digit first", "1http://x", false},
        {"space splits nothing", "https://example.invalid/a b", false},
        {"newline", "https://example.invalid/\nrm", false},
        {"too long", "https://example.invalid/" + std::string(9000, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = OpenUrlCommand(c.url);
        // The assertion ends the test at the first wrong verdict, so the dereference below is
        // reached only when a command exists.
        ASSERT_EQ(command.Ok(), c.accepted) << command.ErrorMessage();
        if (c.accepted) {
            // Comparing the whole vector shows that ";", "|", "$(d)" and the backticks stay inside
            // the one second element.
            EXPECT_EQ(*command, (std::vector<std::string>{"xdg-open", c.url}));
        }
    }
}

TEST(SpawnDetached, StartsTheProgramWithoutAShell) {
    // If a shell saw this name it would run `echo` and create a different file.
    const auto folder = std::filesystem::path(VEXO_BINARY_ROOT) / "test-output" / "spawn-test";
    // A target left by an earlier run would satisfy the wait below before touch had done anything.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto target = folder / "a b;echo c > d";
    ASSERT_TRUE(SpawnDetached({"touch", target.string()}));
    // The program runs on its own after the call returns, so the file is polled for, up to 200
    // times 10 ms, about two seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(target); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(folder / "d"));
    // Unquoted in a shell, the path would break at its first space and touch would create "a" in
    // this folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    std::filesystem::remove_all(folder);

    // A program that cannot be started is reported by the call's own result, without an exit
    // callback; so is an empty argument list.
    const auto missing = SpawnDetached({"vexo-no-such-program-here"});
    EXPECT_FALSE(missing);
    EXPECT_FALSE(SpawnDetached({}));
}

// A handler that starts and then fails (xdg-open with no browser exits 3) is only known by its
// exit code, which the reaping thread reports.
TEST(SpawnDetached, ReportsTheExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int code;
    };
    // In the last row "$$" is the shell's own pid, so sh kills itself and leaves no exit code; -1
    // stands for that.
    const Case cases[] = {
        {"success", {"true"}, 0},
        {"failure", {"false"}, 1},
        {"the code as given", {"sh", "-c", "exit 3"}, 3},
        {"killed by a signal", {"sh", "-c", "kill -9 $$"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A promise takes one value only, so every case needs its own.
        std::promise<int> exited;
        auto code = exited.get_future();
        ASSERT_TRUE(SpawnDetached(c.argv, [&exited](int exit_code) { exited.set_value(exit_code); }));
        // The limit turns a callback that never comes into a failure, where get() alone would
        // block forever.
        ASSERT_EQ(code.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(code.get(), c.code);
    }
}

TEST(Reachability, NeedsAnInterfaceThatIsUpAndNotLoopback) {
    // The last two values are the loopback flag and the up flag.
    const InterfaceAddress lo{"lo", AddressFamily::IPv4, "127.0.0.1", true, true};
    const InterfaceAddress wlan{"wlan0", AddressFamily::IPv4, "192.168.1.20", false, true};
    const InterfaceAddress down{"eth0", AddressFamily::IPv6, "fe80::1", false, false};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> addresses;
        Reachability expected;
    };
    // In the third row lo is up but loopback and eth0 is neither, so no entry meets both
    // conditions; adding wlan0, which does, changes the answer.
    const Case cases[] = {
        {"nothing", {}, Reachability::NotReachable},
        {"loopback only", {lo}, Reachability::NotReachable},
        {"interface down", {lo, down}, Reachability::NotReachable},
        {"wifi up", {lo, down, wlan}, Reachability::ViaLocalAreaNetwork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReachabilityOf(c.addresses), c.expected);
    }
}

TEST(Device, ListsTheLoopbackAddress) {
    const auto addresses = ListInterfaceAddresses();
    ASSERT_TRUE(addresses) << addresses.ErrorMessage();
    // Without this flag the checks inside the branch would be skipped unnoticed on a list that
    // lacks 127.0.0.1.
    bool found = false;
    for (const auto& address : *addresses) {
        if (address.address == "127.0.0.1") {
            found = true;
            EXPECT_EQ(address.family, AddressFamily::IPv4);
            EXPECT_TRUE(address.loopback);
        }
        EXPECT_FALSE(address.interface_name.empty());
    }
    EXPECT_TRUE(found);
}

TEST(Device, DescribesTheMachineWithAStableHashedId) {
    const DeviceInfo first = ReadDeviceInfo();
    const DeviceInfo second = ReadDeviceInfo();
    EXPECT_EQ(first.unique_id, second.unique_id);
    ASSERT_EQ(first.unique_id.size(), 40u);
    EXPECT_EQ(first.unique_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::ifstream machine_id_file("/etc/machine-id");
    std::string machine_id;
    std::getline(machine_id_file, machine_id);
    // With the file absent or empty the string stays empty, and find of an empty string returns 0,
    // not npos, so the check would fail for no reason.
    if (!machine_id.empty()) {
        // Searching for the first 16 characters also catches an id that holds only part of the raw
        // one.
        EXPECT_EQ(first.unique_id.find(machine_id.substr(0, 16)), std::string::npos)
            << "the raw id is not exposed";
    }
    EXPECT_FALSE(first.os.empty());
    EXPECT_FALSE(first.model.empty());
    EXPECT_GT(first.memory_mb, 0);
    EXPECT_GT(first.processor_count, 0);
}

} // namespace
} // namespace vexo::engine
