// vexo-sim: plays complete matches with the computer's choices for every seat and
// prints per-seat figures, to check the rules and their fairness at scale.
//
//   vexo-sim --matches N --seats 2|4 --seed S [--trace]
//
// Match k (from 0) of a run is played from seed S + k, so a run is reproduced
// exactly by its arguments; only the closing "time" line differs between runs.
//
// With --trace one match (seed S) is played and written to standard output, one
// JSON object per line, and the summary goes to standard error. Token positions
// are as on the wire: -1 in base, 0..55 on the seat's own path, 56 home.
//   {"ev":"start","seats":[0,1,2,3],"seed":S}      seats in play and the match seed
//   {"ev":"turn","seat":s}                         s starts rolling (also a bonus turn)
//   {"ev":"roll","seat":s,"value":v}
//   {"ev":"forfeit","seat":s}                      after a third six
//   {"ev":"move","seat":s,"token":t,"value":v,"from":a,"to":b}
//   {"ev":"capture","seat":victim,"token":t,"from":a}   right after the move that caused it
//   {"ev":"home","seat":s,"token":t}               right after the move (and capture)
//   {"ev":"drop","seat":s,"values":[...]}          values no token of s could use
//   {"ev":"end","winners":[...]}                   finishing order; empty if stopped

#include "match/MatchRules.h"
#include "match/Simulator.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <system_error>

namespace {

using vexo::match::RunStats;
using vexo::match::Simulator;

struct Options {
    std::uint64_t matches = 1000;
    int seats = 4;
    std::uint64_t seed = 1;
    bool trace = false;
};

constexpr std::uint64_t kMaxMatches = 1'000'000'000ULL;

void Usage() {
    std::fprintf(stderr, "usage: vexo-sim --matches N --seats 2|4 --seed S [--trace]\n");
}

bool ParseNumber(std::string_view text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && !text.empty();
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--trace") {
            options.trace = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vexo-sim: %s needs a value\n", argv[i]);
            return false;
        }
        const std::string_view value = argv[++i];
        std::uint64_t number = 0;
        if (!ParseNumber(value, number)) {
            std::fprintf(stderr, "vexo-sim: %s wants a non-negative integer, not \"%s\"\n", argv[i - 1],
                         argv[i]);
            return false;
        }
        if (arg == "--matches") {
            if (number < 1 || number > kMaxMatches) {
                std::fprintf(stderr, "vexo-sim: --matches must be 1 to %llu\n",
                             static_cast<unsigned long long>(kMaxMatches));
                return false;
            }
            options.matches = number;
        } else if (arg == "--seats") {
            if (number != 2 && number != 4) {
                std::fprintf(stderr, "vexo-sim: --seats must be 2 or 4\n");
                return false;
            }
            options.seats = static_cast<int>(number);
        } else if (arg == "--seed") {
            options.seed = number;
        } else {
            std::fprintf(stderr, "vexo-sim: unknown option %s\n", argv[i - 1]);
            return false;
        }
    }
    return true;
}

void PrintSummary(std::FILE* out, const Options& options, const RunStats& stats, double seconds) {
    std::fprintf(out, "matches %llu seats %d seed %llu\n", static_cast<unsigned long long>(stats.matches),
                 options.seats, static_cast<unsigned long long>(options.seed));
    const double matches = stats.matches > 0 ? static_cast<double>(stats.matches) : 1.0;
    for (int seat = 0; seat < vexo::match::kSeatCount; ++seat) {
        const vexo::match::SeatStats& s = stats.seats[seat];
        if (s.turns == 0) {
            continue;
        }
        std::fprintf(out,
                     "seat %d: wins %llu (%.2f%%), average turns %.2f, captures %llu (%.2f a match), "
                     "homes %llu (%.2f a match)\n",
                     seat, static_cast<unsigned long long>(s.wins),
                     100.0 * static_cast<double>(s.wins) / matches, static_cast<double>(s.turns) / matches,
                     static_cast<unsigned long long>(s.captures), static_cast<double>(s.captures) / matches,
                     static_cast<unsigned long long>(s.homes), static_cast<double>(s.homes) / matches);
    }
    std::fprintf(out, "moves %llu, unfinished %llu\n", static_cast<unsigned long long>(stats.moves),
                 static_cast<unsigned long long>(stats.unfinished));
    std::fprintf(out, "time %.3f s (%.0f matches/s)\n", seconds, seconds > 0 ? matches / seconds : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    RunStats stats;
    if (options.trace) {
        vexo::match::MatchRules rules;
        Simulator::PlayMatch(rules, options.seats, options.seed, stats, &std::cout);
        std::cout.flush();
    } else {
        stats = Simulator::Run(options.matches, options.seats, options.seed);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PrintSummary(options.trace ? stderr : stdout, options, stats, seconds);
    // Every match must end; a stopped one points at a rules fault.
    return stats.unfinished == 0 ? 0 : 1;
}
