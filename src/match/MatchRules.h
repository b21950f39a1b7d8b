// The rules of play on the board model: dice, movable tokens, what a move does,
// bonus turns, turn order, lives and the end of a match. Plain C++ with no heap use
// after construction, so tools, tests and the match controllers share it; the
// controllers animate what it decides from the results it hands back.
#pragma once

#include "match/Board.h"
#include "match/DiceSource.h"
#include "match/FixedList.h"
#include "match/GameElements.h"
#include "match/GridElement.h"

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace vexo::match {

/// What a roll leaves the seat to do.
enum class RollOutcome {
    RollAgain, // a six on the first or second roll: the same seat rolls again
    Forfeit,   // the third six in a row: the values are gone and the turn passes
    Move,      // the rolling phase is over; play the collected values
    Refused,   // the seat has already rolled three times this turn; nothing changed
};

/// Which branch of the turn passing was taken.
enum class TurnPass {
    RollAgain, // a six was just rolled and no bonus is pending: same seat, values kept
    NextSeat,  // the turn moved on to another seat
    Bonus,     // a bonus turn was spent: same seat rolls afresh
    NoSeat,    // no seat is left that can play (the match should already be over)
};

struct TurnChange {
    int seat = -1;
    TurnPass kind = TurnPass::NoSeat;
};

/// A token sent back to base by a capture.
struct Victim {
    int seat = -1;
    int token = -1;
    int from = kInBase; // the victim's index on its own path before it was captured
};

/// Everything a controller needs to animate one move: the mover walks from `from`
/// to `to` over the squares of its path between them (a token leaving base goes
/// straight to index 0); `victim` then walks back along its own path to base.
struct MoveResult {
    int seat = -1;
    int token = -1;
    int value = 0;
    int from = kInBase;
    int to = kInBase;
    bool left_base = false;
    std::optional<Victim> victim;
    bool reached_home = false;
    int bonus = 0; // bonus turns earned by this move: one per capture, one for home
};

/// What a missed turn (time out or skip) did to the seat.
struct MissResult {
    bool removed = false; // the seat had no life left and is out of the match
    int life = 0;         // lives left afterwards
};

/// The values rolled in a turn and not yet used, in roll order: faces 1..6 only,
/// at most three.
class DiceValues : public FixedList<int, 3> {
public:
    DiceValues() = default;
    DiceValues(std::initializer_list<int> values) {
        for (int value : values) {
            PushBack(value);
        }
    }

    /// Appends a face; false (nothing changed) when the list is full or `value` is
    /// not a face.
    bool PushBack(int value) {
        if (value < 1 || value > 6) {
            return false;
        }
        return FixedList::PushBack(value);
    }
};

class MatchRules {
public:
    /// A fresh four-seat match seeded with 0; call Setup to choose seats and seed.
    MatchRules();

    /// Starts a match: `no_of_player` 4 plays all seats, anything else seats 0 and 2.
    /// Every token in base, three lives each, `CurrentTurn` 2 so that the turn order
    /// starts with seat 3 (four seats) or seat 0 (two seats). Reseeds the dice.
    void Setup(int no_of_player, std::uint64_t seed);

    /// Offline seating: the local seat is 0 and every token belongs to its list's seat.
    void SetMySeat();

    // ---- board ----------------------------------------------------------------
    [[nodiscard]] const GridElement& Square(int seat, int index) const {
        return Squares[Game[seat].Way[index]];
    }
    [[nodiscard]] const Player& Token(int seat, int token) const { return Game[seat].Player[token]; }

    /// Puts a token at a path index (-1 base, 56 home) with the matching state and
    /// square membership, without any rule effect. For restoring a board and for
    /// tests; false (nothing changed) for an index or seat out of range.
    bool PlaceToken(int seat, int token, int index);

    // ---- dice -------------------------------------------------------------------
    /// `ExpactedDice` (kept within 1..6) while `TestingDice` is set, otherwise a fair face.
    [[nodiscard]] int GiveDiceVal() {
        if (TestingDice) {
            // A test switch set to an impossible face would corrupt the board; keep it a face.
            return ExpactedDice < 1 ? 1 : (ExpactedDice > 6 ? 6 : ExpactedDice);
        }
        return Dice.Next();
    }

    /// Clears the rolling state before a seat starts rolling.
    void BeginRolling() {
        DiceArray.clear();
        DiceValue = 0;
        DICECOUNTER = 0;
    }

    /// One roll for the seat of `CurrentTurn`. `value` is the face rolled.
    RollOutcome Roll(int* value = nullptr);

    // ---- choosing ---------------------------------------------------------------
    /// Whether token `token` of `seat` may use some value of `DiceArray`.
    [[nodiscard]] bool CanUseAnyValue(int seat, int token) const;

    /// Bit k set when token k of `seat` may use value `value`.
    [[nodiscard]] unsigned MovableTokens(int seat, int value) const;

    /// Bit k set when token k of `seat` may use at least one value of `DiceArray`.
    [[nodiscard]] unsigned MovableTokens(int seat) const;

    /// Whether some token of `seat` may use some value left in `DiceArray`.
    [[nodiscard]] bool HasUsableValue(int seat) const { return MovableTokens(seat) != 0; }

    /// Number of (token, value) pairs of `seat` in which the token may use the value.
    [[nodiscard]] int CountUsablePairs(int seat) const;

    /// The value a tapped token in base would use: -1 when both a 6 and a 1 are
    /// held (the player chooses), else 6, else 1, else -1.
    [[nodiscard]] int GetSixOrOne() const;

    /// The first value of `DiceArray`, in roll order, that the token may use; -1 if none.
    [[nodiscard]] int FirstUsableValue(int seat, int token) const;

    // ---- moving -----------------------------------------------------------------
    /// Plays value `value` (taken out of `DiceArray`) with a token of `seat`: leaving
    /// base, advancing, the capture on arrival and the home arrival, with their
    /// bonus turns. Nothing changes and nullopt is given when the value is not held
    /// or the token may not use it.
    [[nodiscard]] std::optional<MoveResult> ApplyMove(int seat, int token, int value);

    /// ApplyMove writing into `out` (left unchanged when false is given), for
    /// callers that play many moves.
    [[nodiscard]] bool ApplyMove(int seat, int token, int value, MoveResult& out);

    /// The position in `square.Players()` of the token that an arrival of a token of
    /// `mover` captures, or -1: the highest-numbered other seat with exactly one
    /// token there loses the first of them. Blocks of two or more are never
    /// captured, nor is anything on a safe square.
    [[nodiscard]] static int RemoveIndex(const GridElement& square, int mover);

    /// Whether a token of seat `seat` arriving on `square` would capture.
    [[nodiscard]] static bool IsCanKill(int seat, const GridElement& square) {
        return !square.CheckPoint && square.HasLoneTokenBesides(seat);
    }

    /// Bit d set when a token of `seat` arriving at index d (0..50) of its path
    /// would capture (`IsCanKill` of that square), kept up to date on every change.
    [[nodiscard]] std::uint64_t KillMask(int seat) const {
        // Lone tokens of the other seats, turned from ring coordinates (bit r for ring
        // square r) to the seat's path (index d is ring square 13 * seat + d).
        // seat ^ 1, seat ^ 2 and seat ^ 3 are the three other seats.
        const std::uint64_t ring = m_lone[seat ^ 1] | m_lone[seat ^ 2] | m_lone[seat ^ 3];
        const int shift = kSeatStartSpacing * seat;
        const std::uint64_t path = (ring >> shift) | (ring << (kRingSquares - shift));
        return path & ((std::uint64_t{1} << (kLastRingIndex + 1)) - 1);
    }

    /// The faces each token of `seat` may move with (`Player::WalkFaces`), one byte a
    /// token (token 0 in the low byte), and a byte of ones for each token in base.
    [[nodiscard]] std::uint32_t PackedWalkFaces(int seat) const { return m_faces[seat]; }
    [[nodiscard]] std::uint32_t PackedInBase(int seat) const { return m_in_base[seat]; }

    /// Removes the first `value` from `DiceArray` without moving (an unusable value).
    bool DropValue(int value) { return DiceArray.RemoveFirst(value); }

    // ---- turns, lives and the end -----------------------------------------------
    /// Gives the seat to play next and updates the turn state (see TurnPass).
    TurnChange NexTurn();

    /// A turn of `seat` whose time ran out or that the seat skipped: one life, or
    /// the seat's removal when it has none left. The values are dropped and bonuses
    /// cancelled; the caller then passes the turn.
    MissResult MissTurn(int seat);

    /// Whether the match is over; records the finishing seats in `Winner`.
    [[nodiscard]] bool WinCheck();

    /// Four seats: the number of removed seats; two seats: 1 when seat 0 or 2 is out.
    [[nodiscard]] int LeftCount() const;

    [[nodiscard]] bool IsFourSeat() const { return NoOfPlayer == 4; }

    // ---- state, named as the match controllers know it --------------------------
    /// The seats. Token records are read freely but changed only through these
    /// rules, which keep summaries of them (faces, lone tokens) in step.
    std::array<GameElements, kSeatCount> Game{};
    /// The squares; their tokens change only through these rules.
    std::array<GridElement, kSquareCount> Squares{};
    DiceValues DiceArray;
    int DiceValue = 0;
    int DICECOUNTER = 0;
    int SpecialMove = 0;
    int CurrentTurn = 2;
    FixedList<int, kSeatCount> Winner;
    bool TestingDice = false;
    int ExpactedDice = 1;
    int NoOfPlayer = 4;
    int LOCALPLAYERID = 0;

    DiceSource Dice;

private:
    void TakeOffSquare(int seat, int token);
    void AddToSquare(int seat, int index, TokenRef token);
    void RefreshLone(int square, int seat);
    void RefreshToken(int seat, int token);

    /// Bit r of entry s: seat s has exactly one token on unsafe ring square r.
    std::array<std::uint64_t, kSeatCount> m_lone{};
    std::array<std::uint32_t, kSeatCount> m_faces{};
    std::array<std::uint32_t, kSeatCount> m_in_base{};
    bool m_over = false;
};

// ---- the move path, defined here so that callers in other files inline it -------

namespace detail {

inline bool ValidSeat(int seat) {
    return seat >= 0 && seat < kSeatCount;
}
inline bool ValidToken(int token) {
    return token >= 0 && token < kTokensPerSeat;
}
inline TokenRef Ref(int seat, int token) {
    return TokenRef{static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)};
}

} // namespace detail

namespace detail {

/// For each square, its bit in the lone-token masks: 0 for the safe ring squares,
/// the home columns and the home squares, where nothing is ever captured.
inline constexpr std::array<std::uint64_t, kSquareCount> kCaptureBit = [] {
    std::array<std::uint64_t, kSquareCount> bits{};
    for (int square = 0; square < kRingSquares; ++square) {
        bits[square] = ISAtCheckPoint(square % kSeatStartSpacing) ? 0 : std::uint64_t{1} << square;
    }
    return bits;
}();

} // namespace detail

inline void MatchRules::RefreshLone(int square, int seat) {
    const std::uint64_t bit = detail::kCaptureBit[square];
    const std::uint64_t lone =
        std::uint64_t{0} - static_cast<std::uint64_t>(Squares[square].CountOf(seat) == 1);
    m_lone[seat] = (m_lone[seat] & ~bit) | (bit & lone);
}

inline void MatchRules::RefreshToken(int seat, int token) {
    const Player& player = Game[seat].Player[token];
    const unsigned shift = 8u * static_cast<unsigned>(token);
    const std::uint32_t clear = ~(0xFFu << shift);
    const std::uint32_t base = player.IsActive ? 0u : 0xFFu;
    m_faces[seat] = (m_faces[seat] & clear) | (player.WalkFaces() << shift);
    m_in_base[seat] = (m_in_base[seat] & clear) | (base << shift);
}

inline RollOutcome MatchRules::Roll(int* value) {
    if (DICECOUNTER >= 3 || DiceArray.full()) {
        return RollOutcome::Refused;
    }
    const int face = GiveDiceVal();
    if (value != nullptr) {
        *value = face;
    }
    DiceValue = face;
    DiceArray.PushBack(face);
    ++DICECOUNTER;
    if (face == 6 && DICECOUNTER <= 2) {
        return RollOutcome::RollAgain;
    }
    if (face == 6) {
        // The third six in a row: nothing of this turn is played.
        DiceArray.clear();
        DiceValue = 0;
        return RollOutcome::Forfeit;
    }
    DiceValue = 0;
    return RollOutcome::Move;
}

inline unsigned MatchRules::MovableTokens(int seat) const {
    std::uint32_t faces = 0;
    for (int value : DiceArray) {
        faces |= value >= 1 && value <= 6 ? 1u << value : 0u;
    }
    // Byte t of the packed faces is token t's; any shared bit makes it movable.
    const std::uint32_t usable = m_faces[seat] & (faces * 0x01010101u);
    // Fold each byte onto its low bit, then gather the four bits (no branches).
    std::uint32_t any = usable | (usable >> 4);
    any |= any >> 2;
    any |= any >> 1;
    any &= 0x01010101u;
    return (any & 1u) | ((any >> 7) & 2u) | ((any >> 14) & 4u) | ((any >> 21) & 8u);
}

inline bool MatchRules::ApplyMove(int seat, int token, int value, MoveResult& result) {
    if (!detail::ValidSeat(seat) || !detail::ValidToken(token) || value < 1 || value > 6) {
        return false;
    }
    const unsigned shift = 8u * static_cast<unsigned>(token);
    if (((m_faces[seat] >> (shift + static_cast<unsigned>(value))) & 1u) == 0 ||
        !DiceArray.RemoveFirst(value)) {
        return false;
    }
    GameElements& elements = Game[seat];
    Player& player = elements.Player[token];
    const TokenRef mover = detail::Ref(seat, token);
    const int from = player.Index;
    result.seat = seat;
    result.token = token;
    result.value = value;
    result.from = from;
    result.victim.reset();
    result.reached_home = false;
    result.bonus = 0;
    const std::uint32_t clear = ~(0xFFu << shift);

    if (!player.IsActive) {
        // Leaving base spends the whole value on reaching the start square, a safe
        // square, so it never captures.
        player.IsActive = true;
        player.Index = 0;
        m_faces[seat] = (m_faces[seat] & clear) | (0x7Eu << shift);
        m_in_base[seat] &= clear;
        Squares[elements.Way[0]].Add(mover); // safe: no lone-token bit to keep
        result.to = 0;
        result.left_base = true;
        return true;
    }
    result.left_base = false;

    const int from_square = elements.Way[from];
    Squares[from_square].Remove(mover);
    RefreshLone(from_square, seat);
    const int to = from + value;
    player.Index = to;
    result.to = to;
    const int to_square = elements.Way[to];
    GridElement& square = Squares[to_square];
    square.Add(mover);

    const int victim_at = RemoveIndex(square, seat);
    if (victim_at >= 0) {
        const TokenRef victim = square.Players()[static_cast<std::size_t>(victim_at)];
        square.EraseAt(static_cast<std::size_t>(victim_at));
        RefreshLone(to_square, victim.seat);
        Player& victim_token = Game[victim.seat].Player[victim.token];
        result.victim = Victim{victim.seat, victim.token, victim_token.Index};
        victim_token.Index = kInBase;
        victim_token.IsActive = false;
        RefreshToken(victim.seat, victim.token);
        ++SpecialMove;
        ++result.bonus;
    }
    RefreshLone(to_square, seat);
    if (to == kHomeIndex) {
        player.IsFinished = true;
        ++SpecialMove;
        ++result.bonus;
        result.reached_home = true;
    }
    m_faces[seat] = (m_faces[seat] & clear) | (player.WalkFaces() << shift);
    return true;
}

inline int MatchRules::RemoveIndex(const GridElement& square, int mover) {
    if (square.CheckPoint) {
        return -1;
    }
    // The lone-seat test first: captures are rare, so it is the better predicted
    // branch; the arrival itself makes the second token in every capture.
    const unsigned others = detail::ValidSeat(mover) ? ~(1u << mover) : ~0u;
    const unsigned lone = square.LoneSeats() & others;
    if (lone == 0 || square.Players().size() < 2) {
        return -1;
    }
    const int victim_seat = std::bit_width(lone) - 1; // the highest-numbered lone seat
    const SquareTokens& players = square.Players();
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i].seat == victim_seat) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline TurnChange MatchRules::NexTurn() {
    if (DiceValue == 6 && SpecialMove <= 0) {
        return TurnChange{CurrentTurn, TurnPass::RollAgain};
    }
    DICECOUNTER = 0;
    DiceArray.clear();
    if (SpecialMove > 0) {
        // Also reached after a six while a bonus is pending: that turn's values go
        // and the bonus is spent on a fresh roll.
        --SpecialMove;
        return TurnChange{CurrentTurn, TurnPass::Bonus};
    }
    if (!IsFourSeat()) {
        CurrentTurn += 2;
        if (CurrentTurn >= 4) {
            CurrentTurn = 0;
        }
        return TurnChange{CurrentTurn, TurnPass::NextSeat};
    }
    // At most one full round: a board with no seat left to play must not hang.
    for (int step = 1; step <= kSeatCount; ++step) {
        const int seat = (CurrentTurn + step) % kSeatCount;
        if (Game[seat].ISAvailable && !Game[seat].ISWin) {
            CurrentTurn = seat;
            return TurnChange{seat, TurnPass::NextSeat};
        }
    }
    return TurnChange{-1, TurnPass::NoSeat};
}

} // namespace vexo::match
