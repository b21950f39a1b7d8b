#include "match/MatchRules.h"

namespace vexo::match {

namespace {

bool ValidSeat(int seat) { return seat >= 0 && seat < kSeatCount; }
bool ValidToken(int token) { return token >= 0 && token < kTokensPerSeat; }

TokenRef Ref(int seat, int token) {
    return TokenRef{static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)};
}

} // namespace

MatchRules::MatchRules() { Setup(4, 0); }

void MatchRules::Setup(int no_of_player, std::uint64_t seed) {
    NoOfPlayer = no_of_player;
    for (int seat = 0; seat < kSeatCount; ++seat) {
        GameElements& elements = Game[seat];
        for (int index = 0; index < kPathLength; ++index) {
            elements.Way[index] = static_cast<std::uint8_t>(SquareNumber(seat, index));
        }
        for (Player& token : elements.Player) {
            token.Index = kInBase;
            token.IsActive = false;
            token.IsFinished = false;
        }
        m_faces[seat] = 0x42424242u; // every token in base: faces 1 and 6
        m_in_base[seat] = 0xFFFFFFFFu;
        elements.Life = MAXLIFE;
        elements.ISWin = false;
        // A two-seat match plays seats 0 and 2 only.
        elements.ISAvailable = IsFourSeat() || seat % 2 == 0;
    }
    for (int square = 0; square < kSquareCount; ++square) {
        // The safe ring squares repeat every 13 squares, so ring square r is safe for
        // every seat exactly when index r mod 13 is (ring square 51, which seat 0
        // never enters, is index 38 of seat 1 and unsafe). Private squares are safe.
        Squares[square].CheckPoint = square >= kRingSquares || ISAtCheckPoint(square % kSeatStartSpacing);
        Squares[square].Clear();
    }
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

void MatchRules::RefreshLone(int square, int seat) {
    // Home columns, home squares and safe ring squares never capture: no bits.
    if (square >= kRingSquares || Squares[square].CheckPoint) {
        return;
    }
    const std::uint64_t bit = std::uint64_t{1} << square;
    const bool lone = Squares[square].CountOf(seat) == 1;
    m_lone[seat] = (m_lone[seat] & ~bit) | (lone ? bit : 0);
}

void MatchRules::RefreshToken(int seat, int token) {
    const Player& player = Game[seat].Player[token];
    const unsigned shift = 8u * static_cast<unsigned>(token);
    const std::uint32_t clear = ~(0xFFu << shift);
    const std::uint32_t base = player.IsActive ? 0u : 0xFFu;
    m_faces[seat] = (m_faces[seat] & clear) | (player.WalkFaces() << shift);
    m_in_base[seat] = (m_in_base[seat] & clear) | (base << shift);
}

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

void MatchRules::AddToSquare(int seat, int index, TokenRef token) {
    const int square = Game[seat].Way[index];
    Squares[square].Add(token);
    RefreshLone(square, token.seat);
}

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

int MatchRules::GiveDiceVal() {
    if (TestingDice) {
        // A test switch set to an impossible face would corrupt the board; keep it a face.
        return ExpactedDice < 1 ? 1 : (ExpactedDice > 6 ? 6 : ExpactedDice);
    }
    return Dice.Next();
}

void MatchRules::BeginRolling() {
    DiceArray.clear();
    DiceValue = 0;
    DICECOUNTER = 0;
}

RollOutcome MatchRules::Roll(int* value) {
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

bool MatchRules::CanUseAnyValue(int seat, int token) const {
    const Player& player = Game[seat].Player[token];
    for (int value : DiceArray) {
        if (player.IsWalk(value)) {
            return true;
        }
    }
    return false;
}

unsigned MatchRules::MovableTokens(int seat, int value) const {
    unsigned bits = 0;
    for (int token = 0; token < kTokensPerSeat; ++token) {
        if (Game[seat].Player[token].IsWalk(value)) {
            bits |= 1u << token;
        }
    }
    return bits;
}

unsigned MatchRules::MovableTokens(int seat) const {
    unsigned faces = 0;
    for (int value : DiceArray) {
        faces |= value >= 1 && value <= 6 ? 1u << value : 0u;
    }
    unsigned bits = 0;
    for (int token = 0; token < kTokensPerSeat; ++token) {
        bits |= (Game[seat].Player[token].WalkFaces() & faces) != 0 ? 1u << token : 0u;
    }
    return bits;
}

int MatchRules::CountUsablePairs(int seat) const {
    int pairs = 0;
    for (const Player& player : Game[seat].Player) {
        for (int value : DiceArray) {
            pairs += player.IsWalk(value) ? 1 : 0;
        }
    }
    return pairs;
}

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

bool MatchRules::ApplyMove(int seat, int token, int value, MoveResult& result) {
    if (!ValidSeat(seat) || !ValidToken(token) || value < 1 || value > 6) {
        return false;
    }
    const unsigned shift = 8u * static_cast<unsigned>(token);
    if (((m_faces[seat] >> (shift + static_cast<unsigned>(value))) & 1u) == 0 || !DiceArray.RemoveFirst(value)) {
        return false;
    }
    GameElements& elements = Game[seat];
    Player& player = elements.Player[token];
    const TokenRef mover = Ref(seat, token);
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

int MatchRules::RemoveIndex(const GridElement& square, int mover) {
    if (square.CheckPoint || square.Players().size() < 2) {
        return -1;
    }
    for (int seat = kSeatCount - 1; seat >= 0; --seat) {
        if (seat == mover || square.CountOf(seat) != 1) {
            continue;
        }
        const SquareTokens& players = square.Players();
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (players[i].seat == seat) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

TurnChange MatchRules::NexTurn() {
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

MissResult MatchRules::MissTurn(int seat) {
    MissResult result;
    if (!ValidSeat(seat)) {
        return result;
    }
    GameElements& elements = Game[seat];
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
