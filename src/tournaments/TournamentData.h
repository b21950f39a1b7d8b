// The records of the tournament screens as the API answers give them, read by the game's
// reading rules: a member that is missing or of another JSON type leaves the field at its
// default, and is named in the problems of the reading for the log.
#pragma once

#include "net/JsonRead.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::tournaments {

using net::Json;

enum class TournamentStatus { upcoming = 0, ongoing = 1, completed = 2, settled = 3 };

// The status named by a details answer ("upcoming", "ongoing", "completed", "settled").
std::optional<TournamentStatus> ParseTournamentStatus(std::string_view name);

// One current tournament of the list.
struct TournamentData {
    std::string id;
    std::string name;
    int entryFee = 0;
    int noOfWinners = 0;
    int noOfPlayers = 0;
    double duration = 0; // milliseconds
    int winUpto = 0;
    double startsAt = 0;     // ms since 1970 UTC; 0 while the tournament runs
    double registerTill = 0; // ms since 1970 UTC; 0 registered, -1 registration over
    int waitPoints = 0;
    int waitTime = 0;
    int joinedPlayer = 0;
    int maxJoinedPlayer = 0;
};

struct PrizeData {
    std::string rank;
    std::string amount;
};

struct TournamentWinnersData {
    std::string rank;
    std::string name;
    std::string amount;
    std::string score; // not sent by the server
};

struct TournamentDetailsData {
    std::string id;
    std::string name;
    int noOfPlayers = 0;
    int noOfWinners = 0;
    int entryFee = 0;
    int waitTime = 0;
    int waitPoints = 0;
    int winUpto = 0;
    double duration = 0;
    int prizePool = 0;
    double startAt = 0;
    bool isJoined = false;
    double registerTill = 0;
    std::vector<PrizeData> prizeDatas;
    TournamentStatus status = TournamentStatus::upcoming;
    int joinedCount = 0;
    int maxPlayers = 0;
};

struct TournamentHistoryData {
    std::string id;
    std::string name;
    int noOfPlayers = 0;
    int winUpto = 0;
    double duration = 0;
    double startAt = 0;
    int noOfWinners = 0;
    int entryFee = 0;
};

// Names of the members that could not be read, for the log; empty when all were read.
using ReadProblems = std::vector<std::string>;

TournamentData ReadTournamentData(const Json& node, ReadProblems& problems);
TournamentHistoryData ReadTournamentHistoryData(const Json& node, ReadProblems& problems);
// The prize split of a "prize" array: each element's "rank" and "amount" as text.
std::vector<PrizeData> ReadPrizeDatas(const Json& prizes, ReadProblems& problems);
// A details record ("data"."tournament"); none when its "status" names no known status.
std::optional<TournamentDetailsData> ReadTournamentDetails(const Json& node, ReadProblems& problems);
TournamentWinnersData ReadTournamentWinnersData(const Json& node, ReadProblems& problems);

// A member as text: a string as it stands, any other value as its JSON text ("3" for 3).
std::string TextOf(const Json& node, std::string_view key, ReadProblems& problems);

} // namespace vexo::tournaments
