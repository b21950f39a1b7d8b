'use strict';
// The rules of Vadu as the game server applies them: board geometry, rolling, the
// legal moves, what a move does, bonus turns, lives, turn passing and the end of a
// match. Pure functions over plain, JSON-ready states: no I/O, no clock, and dice
// values come in as arguments. Every operation leaves its input untouched.
//
// ---- public API ------------------------------------------------------------------
//
// Geometry
//   SEAT_COUNT 4, TOKENS_PER_SEAT 4, PATH_LENGTH 57, IN_BASE -1, START_INDEX 0,
//   LAST_RING_INDEX 50, HOME_INDEX 56, RING_SQUARES 52, SEAT_START_SPACING 13,
//   MAX_LIFE 3, MAX_ROLLS 3, SAFE_RING_INDICES [0, 8, 13, 21, 26, 34, 39, 47]
//   playingSeats(seatCount)           -> [0, 2] for 2, [0, 1, 2, 3] for 4
//   isSafeIndex(index)                -> no capture ever happens at this path index
//   squareOf(seat, index)             -> board square of a path index (0..51 ring,
//                                        52 + 6 * seat + (index - 51) private), or -1
//   canWalk(index, value)             -> a token at `index` may move with `value`
//   destination(index, value)         -> where that move lands, or null
//
// Match
//   newGame({ seatCount, lives?, finish?, firstSeat? }) -> state (seat `turn` to roll)
//   roll(state, value)                -> { ok, state, outcome, dropped, next, error }
//   legalMoves(state)                 -> [{ token, value, from, to }] for `state.turn`
//   movableTokens(state)              -> token numbers of `state.turn` with a legal move
//   move(state, token, value)         -> { ok, state, move, dropped, finished, next, error }
//   missTurn(state)                   -> { ok, state, life, removed, next, error }
//   removeSeat(state, seat)           -> { ok, state, next, error }: the seat leaves now
//   scoreOf(tokens), endByScore(state) -> a seat's score; the match ended on scores
//   isOver(state), ranks(state)       -> the finishing order, 1st first
//
// Every operation gives { ok: false, error } (and no state) when the step is not
// allowed: wrong phase, a value not rolled, a token that may not use it, a bad
// argument. Arguments from the wire may be passed straight in.
//
// State (plain data; treat as read-only):
//   seatCount   2 or 4
//   finish      'first': the match ends when the first seat has all four tokens home
//               (the offline match's rule); 'ranked': play goes on and every seat
//               finishing takes the next rank, until one seat is left playing
//   seats       the seats in play, in turn order
//   tokens      tokens[seat][token]: -1 in base, 0..55 on the path, 56 home; seats
//               not in play keep four -1
//   lives       lives[seat] left; a missed turn with none left removes the seat
//   removed     removed[seat]: the seat left the match; its tokens are off the board
//   finished    seats with all four tokens home, in finishing order
//   turn        the seat to play, or -1 once the match is over
//   phase       'roll' (turn must roll), 'move' (turn must move), 'over'
//   sixes       sixes rolled in a row in this turn (0..2 while rolling)
//   pending     values rolled in this turn and not yet played, in roll order
//   bonus       bonus turns earned and not yet taken
//
// `next` in a result, when the step ended the turn: { seat, bonus } with the seat to
// play now (bonus: the same seat plays a bonus turn), or null when the match ended.

const SEAT_COUNT = 4;
const TOKENS_PER_SEAT = 4;
const PATH_LENGTH = 57;
const IN_BASE = -1;
const START_INDEX = 0;
const LAST_RING_INDEX = 50;
const HOME_INDEX = 56;
const RING_SQUARES = 52;
const SEAT_START_SPACING = 13;
const PRIVATE_SQUARES_PER_SEAT = 6;
const MAX_LIFE = 3;
const MAX_ROLLS = 3;
// The four start squares and the star squares eight beyond each. The same list holds
// for every seat because it repeats every 13 squares, the spacing of the starts.
const SAFE_RING_INDICES = Object.freeze([0, 8, 13, 21, 26, 34, 39, 47]);
const FINISH_RULES = Object.freeze(['first', 'ranked']);

function isSeat(value) {
    return Number.isInteger(value) && value >= 0 && value < SEAT_COUNT;
}

function isFace(value) {
    return Number.isInteger(value) && value >= 1 && value <= 6;
}

function playingSeats(seatCount) {
    if (seatCount === 4) return [0, 1, 2, 3];
    if (seatCount === 2) return [0, 2]; // opposite corners
    throw new Error('a match has 2 or 4 seats');
}

// Safe squares: the start and star squares of the ring, and the home column and home,
// which only their own seat ever enters.
function isSafeIndex(index) {
    if (!Number.isInteger(index) || index < START_INDEX || index > HOME_INDEX) return false;
    return index > LAST_RING_INDEX || SAFE_RING_INDICES.includes(index);
}

// Ring squares are numbered from seat 0's start square in the direction of travel;
// seat s starts on ring square 13 * s, so index i of seat s and index j of seat t are
// one square when j = i - 13 * (t - s) (mod 52). Beyond index 50 a seat has six
// squares of its own.
function squareOf(seat, index) {
    if (!isSeat(seat) || !Number.isInteger(index) || index < START_INDEX || index > HOME_INDEX) return -1;
    if (index <= LAST_RING_INDEX) return (SEAT_START_SPACING * seat + index) % RING_SQUARES;
    return RING_SQUARES + seat * PRIVATE_SQUARES_PER_SEAT + (index - LAST_RING_INDEX - 1);
}

// A token leaves base only with a 1 or a 6, and then only to its start square; on
// the path it moves the whole value and never past home; once home it never moves.
function destination(index, value) {
    if (!isFace(value) || !Number.isInteger(index)) return null;
    if (index === IN_BASE) return value === 1 || value === 6 ? START_INDEX : null;
    if (index < START_INDEX || index >= HOME_INDEX) return null;
    const to = index + value;
    return to <= HOME_INDEX ? to : null;
}

function canWalk(index, value) {
    return destination(index, value) !== null;
}

// The seat after `seat` in turn order that still plays (not finished, not removed),
// or -1 when there is none.
function seatAfter(state, seat) {
    const order = state.seats;
    const at = order.indexOf(seat);
    for (let step = 1; step <= order.length; step++) {
        const candidate = order[(at + step) % order.length];
        if (isPlaying(state, candidate)) return candidate;
    }
    return -1;
}

function isPlaying(state, seat) {
    return state.seats.includes(seat) && !state.removed[seat] && !state.finished.includes(seat);
}

function playingCount(state) {
    return state.seats.filter((seat) => isPlaying(state, seat)).length;
}

function newGame(options = {}) {
    const { seatCount = 4, lives = MAX_LIFE, finish = 'first', firstSeat } = options;
    const seats = playingSeats(seatCount);
    if (!Number.isInteger(lives) || lives < 0) throw new Error('lives must be a non-negative integer');
    if (!FINISH_RULES.includes(finish)) throw new Error(`finish must be one of ${FINISH_RULES.join(', ')}`);
    // Play opens with the seat after seat 2: seat 3 of four, seat 0 of two.
    const turn = firstSeat === undefined ? seats[(seats.indexOf(2) + 1) % seats.length] : firstSeat;
    if (!seats.includes(turn)) throw new Error('the first seat must be one of the seats in play');
    return {
        seatCount,
        finish,
        seats,
        tokens: Array.from({ length: SEAT_COUNT }, () => Array(TOKENS_PER_SEAT).fill(IN_BASE)),
        lives: Array.from({ length: SEAT_COUNT }, (_, seat) => (seats.includes(seat) ? lives : 0)),
        removed: Array(SEAT_COUNT).fill(false),
        finished: [],
        turn,
        phase: 'roll',
        sixes: 0,
        pending: [],
        bonus: 0,
    };
}

function copyState(state) {
    return {
        ...state,
        seats: [...state.seats],
        tokens: state.tokens.map((row) => [...row]),
        lives: [...state.lives],
        removed: [...state.removed],
        finished: [...state.finished],
        pending: [...state.pending],
    };
}

function refuse(error) {
    return { ok: false, error };
}

function movesFor(state, seat, values) {
    const moves = [];
    const seen = new Set();
    for (const value of values) {
        if (seen.has(value)) continue;
        seen.add(value);
        state.tokens[seat].forEach((from, token) => {
            const to = destination(from, value);
            if (to !== null) moves.push({ token, value, from, to });
        });
    }
    return moves;
}

function legalMoves(state) {
    if (state.phase !== 'move') return [];
    return movesFor(state, state.turn, state.pending);
}

function movableTokens(state) {
    return [...new Set(legalMoves(state).map((m) => m.token))].sort((a, b) => a - b);
}

// Ends the turn of `state.turn` on the copy `next`: the values left are dropped and
// either a pending bonus turn is spent (the same seat rolls afresh) or the turn goes
// to the next seat still playing. Gives the `next` of the result.
function passTurn(next) {
    next.pending = [];
    next.sixes = 0;
    if (next.phase === 'over') return null;
    next.phase = 'roll';
    if (next.bonus > 0) {
        next.bonus -= 1;
        return { seat: next.turn, bonus: true };
    }
    next.turn = seatAfter(next, next.turn);
    return { seat: next.turn, bonus: false };
}

function endMatch(next) {
    // The one seat still playing when everyone else has finished or left takes the
    // last rank; in a 'first' match the first finisher alone is ranked.
    if (next.finish === 'ranked' || next.finished.length === 0) {
        const last = next.seats.find((seat) => isPlaying(next, seat));
        if (last !== undefined) next.finished.push(last);
    }
    next.phase = 'over';
    next.turn = -1;
    next.bonus = 0;
}

// One roll of `value` by the seat whose turn it is. A six on the first or second
// roll lets the seat roll again; a third six in a row forfeits the turn: nothing of
// it is played and the turn passes (a bonus turn still pending is then taken). Any
// other value ends the rolling: the values are played one per move, and when none
// of them can be used at all they are dropped and the turn passes at once. A six in
// a bonus turn rolls again like any other: bonus turns still pending wait for the
// end of this one.
function roll(state, value) {
    if (state.phase !== 'roll') return refuse(state.phase === 'over' ? 'the match is over' : 'not time to roll');
    if (!isFace(value)) return refuse('a dice value is 1 to 6');
    const next = copyState(state);
    if (value === 6 && next.sixes + 1 >= MAX_ROLLS) {
        const dropped = [...next.pending, value];
        return { ok: true, state: next, outcome: 'forfeit', dropped, next: passTurn(next) };
    }
    next.pending.push(value);
    if (value === 6) {
        next.sixes += 1;
        return { ok: true, state: next, outcome: 'again', dropped: [], next: null };
    }
    next.phase = 'move';
    if (legalMoves(next).length > 0) return { ok: true, state: next, outcome: 'move', dropped: [], next: null };
    const dropped = next.pending;
    return { ok: true, state: next, outcome: 'move', dropped, next: passTurn(next) };
}

// The token of another seat that an arrival of `seat` at path index `to` captures,
// or null. Nothing is captured on a safe square. Otherwise the highest-numbered
// other seat with exactly one token on the square loses it; two or more tokens of
// one seat form a block that is never captured, and one arrival captures at most
// one token. Tokens passed over are never touched.
function victimAt(state, seat, to) {
    if (isSafeIndex(to)) return null;
    const square = squareOf(seat, to);
    for (let other = SEAT_COUNT - 1; other >= 0; other--) {
        if (other === seat || !state.seats.includes(other) || state.removed[other]) continue;
        const here = [];
        state.tokens[other].forEach((index, token) => {
            if (index >= START_INDEX && index <= LAST_RING_INDEX && squareOf(other, index) === square) here.push(token);
        });
        if (here.length === 1) return { seat: other, token: here[0], from: state.tokens[other][here[0]] };
    }
    return null;
}

// Plays `value`, one of the values pending, with token `token` of the seat whose
// turn it is. A capture earns one bonus turn and a token reaching home another; the
// seat keeps moving while a pending value can be used, then the turn passes. A seat
// whose four tokens are home finishes: its bonus turns and values are gone.
function move(state, token, value) {
    if (state.phase !== 'move') return refuse(state.phase === 'over' ? 'the match is over' : 'not time to move');
    if (!Number.isInteger(token) || token < 0 || token >= TOKENS_PER_SEAT) return refuse('no such token');
    if (!isFace(value) || !state.pending.includes(value)) return refuse('that value was not rolled');
    const seat = state.turn;
    const from = state.tokens[seat][token];
    const to = destination(from, value);
    if (to === null) return refuse('that token cannot move with that value');

    const next = copyState(state);
    next.pending.splice(next.pending.indexOf(value), 1);
    next.tokens[seat][token] = to;
    // Leaving base stops on the start square, which is safe: it never captures.
    const victim = from === IN_BASE ? null : victimAt(next, seat, to);
    if (victim) {
        next.tokens[victim.seat][victim.token] = IN_BASE;
        next.bonus += 1;
    }
    const home = to === HOME_INDEX;
    if (home) next.bonus += 1;
    const result = {
        seat,
        token,
        value,
        from,
        to,
        leftBase: from === IN_BASE,
        captured: victim ? [victim] : [],
        home,
        bonus: (victim ? 1 : 0) + (home ? 1 : 0),
    };

    let finished = null;
    if (home && next.tokens[seat].every((index) => index === HOME_INDEX)) {
        next.finished.push(seat);
        finished = { seat, rank: next.finished.length };
        next.bonus = 0;
        if (next.finish === 'first' || playingCount(next) < 2) endMatch(next);
    }
    if (next.phase !== 'over' && isPlaying(next, seat) && movesFor(next, seat, next.pending).length > 0) {
        return { ok: true, state: next, move: result, dropped: [], finished, next: null };
    }
    const dropped = next.pending;
    return { ok: true, state: next, move: result, dropped, finished, next: passTurn(next) };
}

// The seat whose turn it is missed it (its time ran out, or it skipped): one life
// goes, or, with none left, the seat leaves the match and its tokens leave the
// board. Values and bonus turns are dropped and the turn passes. A seat therefore
// survives three missed turns and leaves at the fourth. The match ends when fewer
// than two seats are left playing.
function missTurn(state) {
    if (state.phase === 'over') return refuse('the match is over');
    const next = copyState(state);
    const seat = next.turn;
    let removed = false;
    if (next.lives[seat] <= 0) {
        removed = true;
        next.removed[seat] = true;
        next.tokens[seat] = Array(TOKENS_PER_SEAT).fill(IN_BASE);
    } else {
        next.lives[seat] -= 1;
    }
    next.bonus = 0;
    if (playingCount(next) < 2) endMatch(next);
    return { ok: true, state: next, life: next.lives[seat], removed, next: passTurn(next) };
}

// Seat `seat` leaves the match at once, in turn or not, as if it had missed a turn with no
// life left: its tokens leave the board, and when it was on turn its values and bonus turns
// are dropped and the turn passes. `next` is as for missTurn when the turn passed, else null.
function removeSeat(state, seat) {
    if (state.phase === 'over') return refuse('the match is over');
    if (!isPlaying(state, seat)) return refuse('that seat is not playing');
    const next = copyState(state);
    next.removed[seat] = true;
    next.lives[seat] = 0;
    next.tokens[seat] = Array(TOKENS_PER_SEAT).fill(IN_BASE);
    const onTurn = next.turn === seat;
    if (onTurn) next.bonus = 0;
    if (playingCount(next) < 2) {
        endMatch(next);
        return { ok: true, state: next, next: passTurn(next) };
    }
    return { ok: true, state: next, next: onTurn ? passTurn(next) : null };
}

// A seat's score: 112 for a token home, its path index for a token on the path, -1 in base.
function scoreOf(tokens) {
    return tokens.reduce((sum, index) => sum + (index === HOME_INDEX ? 2 * HOME_INDEX : index), 0);
}

// Ends the match now (its time or its turns are up): the seats that finished keep their
// ranks, then the seats still playing follow by score, highest first, equal scores in turn
// order from the first seat of `seats`.
function endByScore(state) {
    if (state.phase === 'over') return refuse('the match is over');
    const next = copyState(state);
    const playing = next.seats.filter((seat) => isPlaying(next, seat));
    const byScore = playing
        .map((seat, order) => ({ seat, order, score: scoreOf(next.tokens[seat]) }))
        .sort((a, b) => b.score - a.score || a.order - b.order);
    next.finished.push(...byScore.map((entry) => entry.seat));
    next.phase = 'over';
    next.turn = -1;
    next.bonus = 0;
    next.pending = [];
    next.sixes = 0;
    return { ok: true, state: next };
}

function isOver(state) {
    return state.phase === 'over';
}

function ranks(state) {
    return [...state.finished];
}

module.exports = {
    SEAT_COUNT,
    TOKENS_PER_SEAT,
    PATH_LENGTH,
    IN_BASE,
    START_INDEX,
    LAST_RING_INDEX,
    HOME_INDEX,
    RING_SQUARES,
    SEAT_START_SPACING,
    MAX_LIFE,
    MAX_ROLLS,
    SAFE_RING_INDICES,
    playingSeats,
    isSafeIndex,
    squareOf,
    canWalk,
    destination,
    newGame,
    roll,
    legalMoves,
    movableTokens,
    move,
    missTurn,
    removeSeat,
    scoreOf,
    endByScore,
    isOver,
    ranks,
};
