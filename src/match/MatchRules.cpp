/*
 * Holds the state changes of a match: placing tokens, querying which dice values can be used,
 * missed turns and the end of the match. A token's position is stored twice, as its Index on the
 * seat's path and in the token list of a square, with further summaries derived from both.
 * Placement therefore goes through PlaceToken, which updates them together. Setup must run before
 * a new match, and the constructor already does so for four seats.
 */
#include "match/MatchRules.h"

namespace vexo::match {

namespace {

// Tabulates the square number for every seat and path index at compile time, so Setup only copies
// a row into each seat's Way.
constexpr std::array<std::array<std::uint8_t, kPathLength>, kSeatCount> MakeWays() {
    std::array<std::array<std::uint8_t, kPathLength>, kSeatCount> ways{};
    for (int seat = 0; seat < kSeatCount; ++seat) {
        for (int index = 0; index < kPathLength; ++index) {
            ways[seat][index] = static_cast<std::uint8_t>(SquareNumber(seat, index));
        }
    }
    return ways;
}

constexpr std::array<GridElement, kSquareCount> MakeEmptySquares() {
    std::array<GridElement, kSquareCount> squares{};
    for (int square = 0; square < kSquareCount; ++square) {
        // The safe ring squares repeat every 13 squares, so ring square r is safe for
        // every seat exactly when index r mod 13 is (ring square 51, which seat 0
        // never enters, is index 38 of seat 1 and unsafe). Private squares are safe.
        squares[square].CheckPoint = square >= kRingSquares || ISAtCheckPoint(square % kSeatStartSpacing);
    }
    return squares;
}

constexpr auto kWays = MakeWays();
constexpr std::array<GridElement, kSquareCount> kEmptySquares = MakeEmptySquares();

} // namespace

using detail::Ref;
using detail::ValidSeat;
using detail::ValidToken;

MatchRules::MatchRules() {
    Setup(4, 0);
}

void MatchRules::Setup(int no_of_player, std::uint64_t seed) {
    NoOfPlayer = no_of_player;
    for (int seat = 0; seat < kSeatCount; ++seat) {
        GameElements& elements = Game[seat];
        elements.Way = kWays[seat];
        for (Player& token : elements.Player) {
            token.Index = kInBase;
            token.IsActive = false;
            token.IsFinished = false;
        }
        // The byte 0x42 has bits 1 and 6 set, and it is repeated for each of the four tokens.
        m_faces[seat] = 0x42424242u; // every token in base: faces 1 and 6
        m_in_base[seat] = 0xFFFFFFFFu;
        elements.Life = MAXLIFE;
        elements.ISWin = false;
        // A two-seat match plays seats 0 and 2 only.
        elements.ISAvailable = IsFourSeat() || seat % 2 == 0;
    }
    // The tokens were put in base above without being taken off their squares, so the squares and
    // the lone-token summary must be reset as a whole here.
    Squares = kEmptySquares;
    m_lone.fill(0);
    DiceArray.clear();
    DiceValue = 0;
    DICECOUNTER = 0;
    SpecialMove = 0;
    CurrentTurn = 2;
    Winner.clear();
    m_over = false;
    Dice.Seed(seed);
    SetMySeat();
}

void MatchRules::SetMySeat() {
    LOCALPLAYERID = 0;
    for (int seat = 0; seat < kSeatCount; ++seat) {
        for (int token = 0; token < kTokensPerSeat; ++token) {
            Game[seat].Player[token].PlayerID = seat;
            Game[seat].Player[token].MyOwnID = token;
        }
    }
}

// Finds the square through the token's current Index, so it must run before Index changes. Index
// itself is left alone, and a token in base, or one already taken off, changes nothing.
void MatchRules::TakeOffSquare(int seat, int token) {
    const Player& player = Game[seat].Player[token];
    if (player.Index < 0 || player.Index >= kPathLength) {
        return;
    }
    const int square = Game[seat].Way[player.Index];
    if (Squares[square].Remove(Ref(seat, token))) {
        RefreshLone(square, seat);
    }
}

// The index is not checked here; the caller must pass one that lies on the path, not the base
// value.
void MatchRules::AddToSquare(int seat, int index, TokenRef token) {
    const int square = Game[seat].Way[index];
    Squares[square].Add(token);
    RefreshLone(square, token.seat);
}

// Bad arguments are refused before anything changes. The old square is cleared first because its
// number is derived from the old Index; with the order reversed, the token would stay listed there
// as well.
bool MatchRules::PlaceToken(int seat, int token, int index) {
    if (!ValidSeat(seat) || !ValidToken(token) || index < kInBase || index > kHomeIndex) {
        return false;
    }
    TakeOffSquare(seat, token);
    Player& player = Game[seat].Player[token];
    player.Index = index;
    player.IsActive = index >= 0;
    player.IsFinished = index == kHomeIndex;
    RefreshToken(seat, token);
    if (index >= 0) {
        AddToSquare(seat, index, Ref(seat, token));
    }
    return true;
}

bool MatchRules::CanUseAnyValue(int seat, int token) const {
    const Player& player = Game[seat].Player[token];
    for (int value : DiceArray) {
        if (player.IsWalk(value)) {
            return true;
        }
    }
    return false;
}

// Bit t stands for token t: if tokens 0 and 2 can walk the value, the result is 1 + 4 = 5. Zero
// means no token can use it.
unsigned MatchRules::MovableTokens(int seat, int value) const {
    unsigned bits = 0;
    for (int token = 0; token < kTokensPerSeat; ++token) {
        if (Game[seat].Player[token].IsWalk(value)) {
            bits |= 1u << token;
        }
    }
    return bits;
}

// Each entry of DiceArray counts separately, so two tokens that can both walk a 6 give 4 pairs
// when the array holds 6 twice.
int MatchRules::CountUsablePairs(int seat) const {
    int pairs = 0;
    for (const Player& player : Game[seat].Player) {
        for (int value : DiceArray) {
            pairs += player.IsWalk(value) ? 1 : 0;
        }
    }
    return pairs;
}

// Returns -1 both when neither value is present and when both are, so the caller cannot take -1 to
// mean that no token may leave base.
int MatchRules::GetSixOrOne() const {
    const bool six = DiceArray.Contains(6);
    const bool one = DiceArray.Contains(1);
    if (six && one) {
        return -1;
    }
    if (six) {
        return 6;
    }
    if (one) {
        return 1;
    }
    return -1;
}

// The order of DiceArray decides when several values fit; -1 means none does.
int MatchRules::FirstUsableValue(int seat, int token) const {
    const Player& player = Game[seat].Player[token];
    for (int value : DiceArray) {
        if (player.IsWalk(value)) {
            return value;
        }
    }
    return -1;
}

std::optional<MoveResult> MatchRules::ApplyMove(int seat, int token, int value) {
    MoveResult result;
    if (!ApplyMove(seat, token, value, result)) {
        return std::nullopt;
    }
    return result;
}

MissResult MatchRules::MissTurn(int seat) {
    MissResult result;
    if (!ValidSeat(seat)) {
        return result;
    }
    GameElements& elements = Game[seat];
    // Lives are tested before one is taken. A seat with 1 life drops to 0 and stays in the match;
    // its next miss finds 0 and removes it.
    if (elements.Life <= 0) {
        elements.ISAvailable = false;
        for (int token = 0; token < kTokensPerSeat; ++token) {
            TakeOffSquare(seat, token);
        }
        result.removed = true;
    } else {
        --elements.Life;
    }
    result.life = elements.Life;
    // Unused values go with the missed turn, whether or not the seat was removed, so the next seat
    // does not inherit them.
    DiceArray.clear();
    SpecialMove = 0;
    DiceValue = 0;
    return result;
}

bool MatchRules::WinCheck() {
    if (m_over) {
        // Already decided: asking again must not append the winners a second time.
        return true;
    }
    // Crowning a winner cannot change the number of removed seats.
    const int left = LeftCount();
    for (int seat = 0; seat < kSeatCount; ++seat) {
        GameElements& elements = Game[seat];
        // A seat has won when all four of its tokens stand on its own home square.
        if (!elements.ISWin && Square(seat, kHomeIndex).Players().size() == 4) {
            elements.ISWin = true;
            Winner.PushBack(seat);
            SpecialMove = 0;
            if (DiceValue == 6) {
                DiceValue = 0;
            }
        }
        if (Winner.size() == 1) {
            m_over = true;
            return true;
        }
        // Despite its name, the count is of removed seats, so a single removal ends the match. In
        // a two-seat match where seat 0 ran out of lives, only seat 2 is still available and
        // becomes the winner.
        if (left == 1) {
            if (Game[0].ISAvailable) {
                Winner.PushBack(0);
            }
            if (Game[2].ISAvailable) {
                Winner.PushBack(2);
            }
            m_over = true;
            return true;
        }
    }
    return false;
}

// With two seats the result is 1 as soon as either is out, and stays 1 if both are. With four
// seats it is the number of seats that are out without having won.
int MatchRules::LeftCount() const {
    if (!IsFourSeat()) {
        return !Game[0].ISAvailable || !Game[2].ISAvailable ? 1 : 0;
    }
    int removed = 0;
    for (const GameElements& elements : Game) {
        removed += !elements.ISAvailable && !elements.ISWin ? 1 : 0;
    }
    return removed;
}

} // namespace vexo::match
