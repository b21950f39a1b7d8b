/*
 * Reads the tournament list, history, details and winners records from JSON nodes. The small
 * helpers at the top each read one member and, on failure, add a line to the caller's problem list
 * and return a neutral value, so a record is still filled as far as possible. Only the details
 * reader can refuse a whole record, when its status is unknown. Problems are appended and the list
 * is never cleared here, so one list can gather the readings of several records.
 */
#include "tournaments/TournamentData.h"

#include "shell/Constant.h"

#include <array>
#include <cmath>
#include <utility>

namespace vexo::tournaments {
namespace {

// The 0 returned on failure looks the same as a real 0; only the added problem tells them apart.
int IntOf(const Json& node, std::string_view key, ReadProblems& problems) {
    const auto read = net::ReadLooseInt32(node, key);
    if (!read) {
        problems.push_back(read.Message());
        return 0;
    }
    return *read;
}

// Times and durations: any finite JSON number, or text holding a decimal integer.
double DoubleOf(const Json& node, std::string_view key, ReadProblems& problems) {
    // A null pointer means the member is missing. That case, a non-finite number, text that does
    // not parse and any other JSON type all fall through to the one problem line at the end.
    const Json* member = net::FindMember(node, key);
    if (member != nullptr && member->is_number()) {
        const double value = member->get<double>();
        if (std::isfinite(value)) {
            return value;
        }
    }
    if (member != nullptr && member->is_string()) {
        if (const auto parsed = net::ParseDecimalInteger(member->get_ref<const std::string&>())) {
            // A double holds integers exactly up to 2^53, about 9.0e15, so present-day epoch
            // milliseconds of about 1.7e12 lose nothing.
            return static_cast<double>(*parsed);
        }
    }
    problems.push_back(std::string(key) + ": not a number");
    return 0;
}

std::string StringOf(const Json& node, std::string_view key, ReadProblems& problems) {
    const auto read = net::ReadStringField(node, key);
    if (!read) {
        problems.push_back(read.Message());
        return {};
    }
    return *read;
}

// A flag that cannot be read counts as false, so an unreadable "isJoined" shows the player as not
// joined.
bool FlagOf(const Json& node, std::string_view key, ReadProblems& problems) {
    const auto read = net::ReadLooseFlag(node, key);
    if (!read) {
        problems.push_back(read.Message());
        return false;
    }
    return *read;
}

} // namespace

// The match is exact and case-sensitive: "ongoing" is found, "Ongoing" gives nullopt.
std::optional<TournamentStatus> ParseTournamentStatus(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, TournamentStatus>, 4> kNames{{
        {"upcoming", TournamentStatus::upcoming},
        {"ongoing", TournamentStatus::ongoing},
        {"completed", TournamentStatus::completed},
        {"settled", TournamentStatus::settled},
    }};
    for (const auto& [text, status] : kNames) {
        if (text == name) {
            return status;
        }
    }
    return std::nullopt;
}

// More lenient than StringOf: a value of another JSON type is converted and not reported, so only
// a missing member adds a problem.
std::string TextOf(const Json& node, std::string_view key, ReadProblems& problems) {
    const Json* member = net::FindMember(node, key);
    if (member == nullptr) {
        problems.push_back(std::string(key) + ": missing");
        return {};
    }
    // Strings are returned directly because their JSON text would carry quotes and escapes.
    if (member->is_string()) {
        return member->get<std::string>();
    }
    return net::JsonText(*member);
}

TournamentData ReadTournamentData(const Json& node, ReadProblems& problems) {
    TournamentData data;
    data.id = StringOf(node, "id", problems);
    data.name = StringOf(node, "name", problems);
    data.entryFee = IntOf(node, "entryFee", problems);
    data.noOfWinners = IntOf(node, "noOfWinners", problems);
    data.noOfPlayers = IntOf(node, "noOfPlayers", problems);
    data.duration = DoubleOf(node, "duration", problems);
    data.winUpto = IntOf(node, "winUpto", problems);
    // The key differs between records: "startsAt" here, "startAt" in the history and details
    // records.
    data.startsAt = DoubleOf(node, "startsAt", problems);
    data.registerTill = DoubleOf(node, "registerTill", problems);
    data.waitPoints = IntOf(node, "waitPoints", problems);
    data.waitTime = IntOf(node, "waitTime", problems);
    // This field and the next take their values from keys with other names, "joinedCount" and
    // "maxPlayers". Renaming a field to match its key, or the reverse, must not change the key
    // string, which is what the answer is searched for.
    data.joinedPlayer = IntOf(node, "joinedCount", problems);
    data.maxJoinedPlayer = IntOf(node, "maxPlayers", problems);
    return data;
}

TournamentHistoryData ReadTournamentHistoryData(const Json& node, ReadProblems& problems) {
    TournamentHistoryData data;
    data.id = StringOf(node, "id", problems);
    data.name = StringOf(node, "name", problems);
    data.noOfPlayers = IntOf(node, "noOfPlayers", problems);
    data.winUpto = IntOf(node, "winUpto", problems);
    data.duration = DoubleOf(node, "duration", problems);
    data.startAt = DoubleOf(node, "startAt", problems);
    data.noOfWinners = IntOf(node, "noOfWinners", problems);
    data.entryFee = IntOf(node, "entryFee", problems);
    return data;
}

// Keeps the order of the array and adds one entry per element. An element without a rank still
// gets an entry, with an empty rank and a problem, so positions in the list match those in the
// array. {"rank":1,"amount":"50"} becomes the texts "1" and "50".
std::vector<PrizeData> ReadPrizeDatas(const Json& prizes, ReadProblems& problems) {
    std::vector<PrizeData> list;
    if (!prizes.is_array()) {
        problems.push_back(std::string(shell::Constant::prize) + ": not a list");
        return list;
    }
    for (const Json& prize : prizes) {
        list.push_back({TextOf(prize, shell::Constant::rank, problems),
                        TextOf(prize, shell::Constant::amount, problems)});
    }
    return list;
}

std::optional<TournamentDetailsData> ReadTournamentDetails(const Json& node, ReadProblems& problems) {
    // The status is read first because nothing else is worth reading without it. When the member
    // is missing, two problems are added: one from StringOf and one below with an empty name.
    const std::string status_name = StringOf(node, shell::Constant::status, problems);
    const auto status = ParseTournamentStatus(status_name);
    if (!status) {
        problems.push_back("status: not a tournament status: " + status_name);
        return std::nullopt;
    }
    TournamentDetailsData data;
    data.status = *status;
    // The details record takes its id from the Constant::_id key, while the list and history
    // records use "id".
    data.id = StringOf(node, shell::Constant::_id, problems);
    data.name = StringOf(node, "name", problems);
    data.noOfPlayers = IntOf(node, "noOfPlayers", problems);
    data.noOfWinners = IntOf(node, "noOfWinners", problems);
    data.entryFee = IntOf(node, "entryFee", problems);
    data.waitTime = IntOf(node, "waitTime", problems);
    data.waitPoints = IntOf(node, "waitPoints", problems);
    data.winUpto = IntOf(node, "winUpto", problems);
    data.duration = DoubleOf(node, "duration", problems);
    data.prizePool = IntOf(node, "prizePool", problems);
    data.startAt = DoubleOf(node, "startAt", problems);
    data.isJoined = FlagOf(node, "isJoined", problems);
    data.registerTill = DoubleOf(node, "registerTill", problems);
    const Json* prizes = net::FindMember(node, shell::Constant::prize);
    // A missing prize member is replaced by a null Json, which is not an array, so ReadPrizeDatas
    // reports "not a list" and returns an empty list. The details record itself is still returned.
    data.prizeDatas = ReadPrizeDatas(prizes ? *prizes : Json(), problems);
    data.joinedCount = IntOf(node, "joinedCount", problems);
    data.maxPlayers = IntOf(node, "maxPlayers", problems);
    return data;
}

// All three members go through TextOf, so a rank sent as 3 and one sent as "3" both give the text
// "3".
TournamentWinnersData ReadTournamentWinnersData(const Json& node, ReadProblems& problems) {
    TournamentWinnersData data;
    data.rank = TextOf(node, shell::Constant::rank, problems);
    data.name = TextOf(node, "name", problems);
    data.amount = TextOf(node, shell::Constant::amount, problems);
    return data;
}

} // namespace vexo::tournaments
