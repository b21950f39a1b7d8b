'use strict';
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const rules = require('../lib/game/rules');
const { cases: moveCases } = require('./fixtures/rules-moves.json');

// A match of `seatCount` seats with the given tokens (missing or empty rows stay in
// base), `seat` to move with `pending`.
function boardWith({ seatCount = 4, tokens = [], seat = 0, pending = [], finish = 'first' }) {
    const state = rules.newGame({ seatCount, finish, firstSeat: seat });
    tokens.forEach((row, s) => {
        if (row && row.length === 4) state.tokens[s] = [...row];
    });
    state.phase = pending.length > 0 ? 'move' : 'roll';
    state.pending = [...pending];
    return state;
}

// Plays steps ['roll', v], ['move', token, v] or ['miss'] in turn; every step must be
// allowed. Gives the last state and every result.
function play(state, steps) {
    const results = [];
    for (const [step, a, b] of steps) {
        let result;
        if (step === 'roll') result = rules.roll(state, a);
        else if (step === 'move') result = rules.move(state, a, b);
        else result = rules.missTurn(state);
        assert.ok(result.ok, `${step} ${a ?? ''} ${b ?? ''} refused: ${result.error}`);
        results.push(result);
        state = result.state;
    }
    return { state, results };
}

describe('board geometry', () => {
    test('two seats play opposite corners, four seats play all', () => {
        assert.deepEqual(rules.playingSeats(2), [0, 2]);
        assert.deepEqual(rules.playingSeats(4), [0, 1, 2, 3]);
        assert.throws(() => rules.playingSeats(3));
        assert.deepEqual(rules.newGame({ seatCount: 2 }).seats, [0, 2]);
    });

    test('paths share the ring 13 squares apart and keep their home columns apart', () => {
        const cases = [
            { name: 'seat 1 starts on index 13 of seat 0', a: [0, 13], b: [1, 0], same: true },
            { name: 'seat 3 index 26 is seat 0 index 13', a: [0, 13], b: [3, 26], same: true },
            { name: 'seat 2 index 4 is seat 0 index 30', a: [0, 30], b: [2, 4], same: true },
            { name: 'the ring square before seat 0 starts is seat 1 index 38', a: [1, 38], b: [2, 25], same: true },
            { name: 'index 50 of seat 0 is index 37 of seat 1', a: [0, 50], b: [1, 37], same: true },
            { name: 'neighbouring squares differ', a: [0, 14], b: [1, 0], same: false },
            { name: 'home columns are private', a: [0, 51], b: [1, 51], same: false },
            { name: 'homes are private', a: [0, 56], b: [2, 56], same: false },
        ];
        for (const c of cases) {
            assert.equal(rules.squareOf(...c.a) === rules.squareOf(...c.b), c.same, c.name);
        }
        const squares = new Set();
        for (let seat = 0; seat < 4; seat++) {
            for (let index = 0; index <= 56; index++) squares.add(rules.squareOf(seat, index));
        }
        assert.equal(squares.size, 52 + 4 * 6, 'ring squares plus six private squares a seat');
        assert.equal(rules.squareOf(0, -1), -1);
        assert.equal(rules.squareOf(4, 0), -1);
        assert.equal(rules.squareOf(0, 57), -1);
    });

    test('safe squares: starts, stars eight beyond them and everything past the ring', () => {
        const safe = [0, 8, 13, 21, 26, 34, 39, 47, 51, 52, 55, 56];
        const unsafe = [1, 7, 9, 12, 14, 25, 27, 30, 46, 48, 50];
        for (const index of safe) assert.equal(rules.isSafeIndex(index), true, `index ${index}`);
        for (const index of unsafe) assert.equal(rules.isSafeIndex(index), false, `index ${index}`);
        assert.equal(rules.isSafeIndex(-1), false, 'base is not a square');
    });

    test('which values a token may use', () => {
        const cases = [
            { name: 'base with 1', index: -1, value: 1, to: 0 },
            { name: 'base with 6', index: -1, value: 6, to: 0 },
            { name: 'base with 2', index: -1, value: 2, to: null },
            { name: 'start with 6', index: 0, value: 6, to: 6 },
            { name: '50 with 6', index: 50, value: 6, to: 56 },
            { name: '51 with 6', index: 51, value: 6, to: null },
            { name: '55 with 1', index: 55, value: 1, to: 56 },
            { name: '55 with 2', index: 55, value: 2, to: null },
            { name: 'home with 1', index: 56, value: 1, to: null },
            { name: 'value 0', index: 3, value: 0, to: null },
            { name: 'value 7', index: 3, value: 7, to: null },
            { name: 'value 2.5', index: 3, value: 2.5, to: null },
        ];
        for (const c of cases) {
            assert.equal(rules.destination(c.index, c.value), c.to, c.name);
            assert.equal(rules.canWalk(c.index, c.value), c.to !== null, c.name);
        }
    });
});

describe('one move', () => {
    // The same table is played by the client's rules core in its own test suite.
    for (const c of moveCases) {
        test(c.name, () => {
            const state = boardWith({ seatCount: c.seats, tokens: c.tokens, seat: c.seat, pending: [c.value] });
            const before = JSON.stringify(state);
            const result = rules.move(state, c.token, c.value);
            assert.equal(JSON.stringify(state), before, 'the input state is left as it was');
            if (c.expect === null) {
                assert.equal(result.ok, false);
                assert.equal(rules.legalMoves(state).some((m) => m.token === c.token), false);
                return;
            }
            assert.ok(result.ok, result.error);
            const { to, captured, home, bonus } = result.move;
            assert.deepEqual({ to, captured, home, bonus }, c.expect);
            assert.equal(result.state.tokens[c.seat][c.token], c.expect.to);
            for (const victim of c.expect.captured) assert.equal(result.state.tokens[victim.seat][victim.token], -1);
            // The last value played, the turn passes: to a bonus turn of the same seat if one was earned.
            const next = { seat: c.expect.bonus > 0 ? c.seat : result.next.seat, bonus: c.expect.bonus > 0 };
            assert.deepEqual(result.next, next);
            assert.equal(result.state.bonus, Math.max(0, c.expect.bonus - 1));
        });
    }
});

describe('rolling and turns', () => {
    test('roll sequences', () => {
        const cases = [
            { name: 'a plain roll moves', rolls: [3], outcomes: ['move'], pending: [3], phase: 'move' },
            { name: 'a six rolls again', rolls: [6], outcomes: ['again'], pending: [6], phase: 'roll' },
            { name: 'six, six, two keeps all three', rolls: [6, 6, 2], outcomes: ['again', 'again', 'move'], pending: [6, 6, 2], phase: 'move' },
            { name: 'a third six forfeits', rolls: [6, 6, 6], outcomes: ['again', 'again', 'forfeit'], pending: [], phase: 'roll' },
        ];
        for (const c of cases) {
            // A token on the path can use any value, so no roll is dropped for want of a move.
            let state = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0 });
            const outcomes = [];
            for (const value of c.rolls) {
                const result = rules.roll(state, value);
                assert.ok(result.ok, c.name);
                outcomes.push(result.outcome);
                state = result.state;
            }
            assert.deepEqual(outcomes, c.outcomes, c.name);
            assert.deepEqual(state.pending, c.pending, c.name);
            assert.equal(state.phase, c.phase, c.name);
        }
    });

    test('a third six moves nothing and passes the turn', () => {
        const start = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0 });
        const { state, results } = play(start, [['roll', 6], ['roll', 6], ['roll', 6]]);
        assert.deepEqual(results[2].dropped, [6, 6, 6]);
        assert.deepEqual(results[2].next, { seat: 1, bonus: false });
        assert.deepEqual(state.tokens, start.tokens);
        assert.equal(state.sixes, 0);
    });

    test('a third six in a bonus turn still leaves the next bonus turn', () => {
        const start = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0 });
        start.bonus = 1;
        const { results } = play(start, [['roll', 6], ['roll', 6], ['roll', 6]]);
        assert.deepEqual(results[2].next, { seat: 0, bonus: true });
    });

    test('a six with a further bonus turn pending keeps its value and the bonus', () => {
        const start = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0 });
        start.bonus = 1;
        const { state, results } = play(start, [['roll', 6], ['roll', 2]]);
        assert.equal(results[0].outcome, 'again');
        assert.deepEqual(state.pending, [6, 2]);
        assert.equal(state.bonus, 1);
        const last = play(state, [['move', 0, 6], ['move', 0, 2]]).results[1];
        assert.deepEqual(last.next, { seat: 0, bonus: true });
    });

    test('values no token can use are dropped and the turn passes', () => {
        const cases = [
            { name: 'all in base, a 4', tokens: [[-1, -1, -1, -1]], rolls: [4], dropped: [4], next: 1 },
            { name: 'one step from home, a 3', tokens: [[55, 56, 56, 56]], rolls: [3], dropped: [3], next: 1 },
            { name: 'a 6 that overshoots, then a usable 1', tokens: [[53, 56, 56, 56]], rolls: [6, 1], dropped: [], next: null },
        ];
        for (const c of cases) {
            const { results } = play(boardWith({ tokens: c.tokens, seat: 0 }), c.rolls.map((v) => ['roll', v]));
            const last = results[results.length - 1];
            assert.deepEqual(last.dropped, c.dropped, c.name);
            assert.equal(last.next ? last.next.seat : null, c.next, c.name);
        }
    });

    test('the rest of the values is dropped once none can be used', () => {
        // 6 and 3 for a last token at 49: after the 6 it stands at 55 and the 3 overshoots.
        const start = boardWith({ tokens: [[49, 56, 56, 56]], seat: 0 });
        const { results } = play(start, [['roll', 6], ['roll', 3], ['move', 0, 6]]);
        assert.deepEqual(results[2].dropped, [3]);
        assert.equal(results[2].move.to, 55);
        assert.deepEqual(results[2].next, { seat: 1, bonus: false });
    });

    test('bonus turns: one for a capture, one for home, two for both', () => {
        const cases = [
            {
                name: 'capture',
                tokens: [[10, -1, -1, -1], [1, -1, -1, -1]],
                steps: [['roll', 4], ['move', 0, 4]],
                turns: [{ seat: 0, bonus: true }, { seat: 1, bonus: false }],
            },
            {
                name: 'home',
                tokens: [[50, 10, -1, -1]],
                steps: [['roll', 6], ['roll', 2], ['move', 0, 6], ['move', 1, 2]],
                turns: [{ seat: 0, bonus: true }, { seat: 1, bonus: false }],
            },
            {
                name: 'capture then home in one turn',
                tokens: [[10, 50, -1, -1], [1, -1, -1, -1]],
                steps: [['roll', 6], ['roll', 4], ['move', 0, 4], ['move', 1, 6]],
                turns: [{ seat: 0, bonus: true }, { seat: 0, bonus: true }, { seat: 1, bonus: false }],
            },
        ];
        for (const c of cases) {
            let { state, results } = play(boardWith({ tokens: c.tokens, seat: 0 }), c.steps);
            const turns = [results[results.length - 1].next];
            // Each bonus turn plays a value that moves nothing to catch or finish.
            while (turns[turns.length - 1].seat === 0) {
                const result = rules.roll(state, 2);
                const step = rules.move(result.state, rules.legalMoves(result.state)[0].token, 2);
                assert.ok(step.ok, c.name);
                assert.equal(step.move.bonus, 0, c.name);
                turns.push(step.next);
                state = step.state;
            }
            assert.deepEqual(turns, c.turns, c.name);
        }
    });

    test('turn order', () => {
        const order = (state, count) => {
            const seats = [state.turn];
            for (let i = 1; i < count; i++) {
                state = rules.roll(state, 6).state;
                state = rules.roll(state, 6).state;
                state = rules.roll(state, 6).state; // forfeit: the plainest turn
                seats.push(state.turn);
            }
            return seats;
        };
        assert.deepEqual(order(rules.newGame({ seatCount: 2 }), 5), [0, 2, 0, 2, 0]);
        assert.deepEqual(order(rules.newGame({ seatCount: 4 }), 6), [3, 0, 1, 2, 3, 0]);
        const finishedAndRemoved = rules.newGame({ seatCount: 4, finish: 'ranked', firstSeat: 0 });
        finishedAndRemoved.finished = [1];
        finishedAndRemoved.tokens[1] = [56, 56, 56, 56];
        finishedAndRemoved.removed[2] = true;
        assert.deepEqual(order(finishedAndRemoved, 4), [0, 3, 0, 3]);
    });
});

describe('lives', () => {
    test('a seat survives three missed turns and leaves at the fourth', () => {
        let state = rules.newGame({ seatCount: 4, firstSeat: 0 });
        state.tokens[0] = [5, 10, -1, -1];
        const seen = [];
        for (let miss = 0; miss < 4; miss++) {
            const result = rules.missTurn(state);
            assert.ok(result.ok);
            seen.push({ life: result.life, removed: result.removed, next: result.next.seat });
            state = result.state;
            // Back to seat 0 through the other seats' forfeited turns.
            while (state.turn !== 0 && !state.removed[0]) {
                state = play(state, [['roll', 6], ['roll', 6], ['roll', 6]]).state;
                if (state.removed[0]) break;
            }
            if (state.removed[0]) break;
        }
        assert.deepEqual(seen, [
            { life: 2, removed: false, next: 1 },
            { life: 1, removed: false, next: 1 },
            { life: 0, removed: false, next: 1 },
            { life: 0, removed: true, next: 1 },
        ]);
        assert.deepEqual(state.tokens[0], [-1, -1, -1, -1], 'a removed seat leaves the board');
        assert.equal(rules.isOver(state), false, 'three seats still play');
    });

    test('a missed turn drops the values and the bonus turns', () => {
        const state = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0, pending: [6, 3] });
        state.bonus = 2;
        const result = rules.missTurn(state);
        assert.deepEqual(result.next, { seat: 1, bonus: false });
        assert.deepEqual(result.state.pending, []);
        assert.equal(result.state.bonus, 0);
    });

    test('the tokens of a removed seat can no longer be captured', () => {
        const state = boardWith({ tokens: [[10, -1, -1, -1], [1, -1, -1, -1]], seat: 0, pending: [4] });
        state.removed[1] = true;
        assert.deepEqual(rules.move(state, 0, 4).move.captured, []);
    });

    test('the match ends when one seat is left', () => {
        const state = rules.newGame({ seatCount: 2, lives: 0 });
        const result = rules.missTurn(state);
        assert.equal(result.removed, true);
        assert.equal(result.next, null);
        assert.equal(rules.isOver(result.state), true);
        assert.deepEqual(rules.ranks(result.state), [2]);
    });
});

describe('end of the match', () => {
    const lastHome = (finish, seatCount = 4) =>
        boardWith({ seatCount, finish, tokens: [[50, 56, 56, 56]], seat: 0, pending: [6, 2] });

    test('first: the first seat with four tokens home wins and the match is over', () => {
        const result = rules.move(lastHome('first'), 0, 6);
        assert.deepEqual(result.finished, { seat: 0, rank: 1 });
        assert.equal(result.next, null);
        assert.equal(rules.isOver(result.state), true);
        assert.deepEqual(rules.ranks(result.state), [0]);
        assert.equal(rules.roll(result.state, 3).ok, false);
        assert.equal(rules.missTurn(result.state).ok, false);
    });

    test('ranked: the finisher takes the next rank, play goes on without it', () => {
        const result = rules.move(lastHome('ranked'), 0, 6);
        assert.deepEqual(result.finished, { seat: 0, rank: 1 });
        assert.deepEqual(result.next, { seat: 1, bonus: false }, 'no bonus turn for a finished seat');
        assert.deepEqual(result.dropped, [2]);
        assert.equal(rules.isOver(result.state), false);
    });

    test('ranked: the last seat playing takes the last rank', () => {
        const state = boardWith({ finish: 'ranked', tokens: [[], [50, 56, 56, 56]], seat: 1, pending: [6] });
        state.finished = [3];
        state.tokens[3] = [56, 56, 56, 56];
        state.removed[2] = true;
        const result = rules.move(state, 0, 6);
        assert.deepEqual(result.finished, { seat: 1, rank: 2 });
        assert.equal(rules.isOver(result.state), true);
        assert.deepEqual(rules.ranks(result.state), [3, 1, 0], 'seat 2 left and is not ranked');
    });

    test('ranked with two seats ends at the first finisher', () => {
        const result = rules.move(lastHome('ranked', 2), 0, 6);
        assert.equal(rules.isOver(result.state), true);
        assert.deepEqual(rules.ranks(result.state), [0, 2]);
    });
});

describe('leaving and ending on the scores', () => {
    test('a seat leaves at once, in turn or not', () => {
        const cases = [
            {
                name: 'a seat not on turn: the turn runs on',
                state: boardWith({ tokens: [[10, -1, -1, -1], [5, 5, -1, -1]], seat: 0, pending: [3] }),
                seat: 1,
                turn: 0,
                phase: 'move',
                next: null,
            },
            {
                name: 'the seat on turn: its values go, the turn passes',
                state: boardWith({ tokens: [[10, -1, -1, -1]], seat: 0, pending: [3] }),
                seat: 0,
                turn: 1,
                phase: 'roll',
                next: { seat: 1, bonus: false },
            },
            {
                name: 'the second to last seat: the match is over',
                state: boardWith({ seatCount: 2, tokens: [[10, -1, -1, -1]], seat: 0, pending: [3], finish: 'ranked' }),
                seat: 0,
                turn: -1,
                phase: 'over',
                next: null,
            },
        ];
        for (const c of cases) {
            const result = rules.removeSeat(c.state, c.seat);
            assert.ok(result.ok, c.name);
            assert.equal(result.state.removed[c.seat], true, c.name);
            assert.deepEqual(result.state.tokens[c.seat], [-1, -1, -1, -1], c.name);
            assert.equal(result.state.turn, c.turn, c.name);
            assert.equal(result.state.phase, c.phase, c.name);
            assert.deepEqual(result.next, c.next, c.name);
        }
        const over = rules.removeSeat(boardWith({ seatCount: 2, seat: 0 }), 0).state;
        assert.deepEqual(rules.ranks(over), [2], 'the seat left playing wins');
        const removed = rules.removeSeat(boardWith({}), 2).state;
        assert.equal(rules.removeSeat(removed, 2).ok, false, 'a seat leaves once');
        assert.equal(rules.removeSeat(over, 2).ok, false, 'nobody leaves a match that is over');
    });

    test('scores: 112 a token home, the index on the path, -1 in base', () => {
        const cases = [
            { tokens: [56, 10, -1, -1], expected: 120 },
            { tokens: [-1, -1, -1, -1], expected: -4 },
            { tokens: [56, 56, 56, 56], expected: 448 },
            { tokens: [55, 0, 0, 0], expected: 55 },
        ];
        for (const c of cases) assert.equal(rules.scoreOf(c.tokens), c.expected, JSON.stringify(c.tokens));
    });

    test('the end on scores: finishers first, then the highest score, equal scores in seat order', () => {
        const cases = [
            { name: 'by score', tokens: [[1, -1, -1, -1], [30, -1, -1, -1], [20, -1, -1, -1], [5, -1, -1, -1]], expected: [1, 2, 3, 0] },
            { name: 'a home token outweighs the path', tokens: [[56, -1, -1, -1], [55, 54, -1, -1]], expected: [0, 1, 2, 3] },
            { name: 'equal scores in seat order', tokens: [[10, -1, -1, -1], [], [10, -1, -1, -1], [1, 1, 1, -1]], expected: [0, 2, 3, 1] },
            { name: 'a finisher first whatever the scores', finished: [3], tokens: [[50, 50, 50, 50], [], [], [56, 56, 56, 56]], expected: [3, 0, 1, 2] },
            { name: 'removed seats are not ranked', removed: [1], tokens: [[], [50, 50, 50, 50], [2, -1, -1, -1]], expected: [2, 0, 3] },
        ];
        for (const c of cases) {
            const state = boardWith({ finish: 'ranked', tokens: c.tokens, seat: 0 });
            for (const seat of c.finished ?? []) state.finished.push(seat);
            for (const seat of c.removed ?? []) state.removed[seat] = true;
            const result = rules.endByScore(state);
            assert.ok(result.ok, c.name);
            assert.equal(rules.isOver(result.state), true, c.name);
            assert.deepEqual(rules.ranks(result.state), c.expected, c.name);
            assert.equal(rules.endByScore(result.state).ok, false, `${c.name}: ends once`);
        }
    });
});

describe('refused steps', () => {
    test('steps out of turn or with bad arguments change nothing', () => {
        const rolling = rules.newGame({ seatCount: 4, firstSeat: 0 });
        const moving = boardWith({ tokens: [[10, -1, -1, -1]], seat: 0, pending: [3] });
        const cases = [
            { name: 'move while rolling', run: () => rules.move(rolling, 0, 3) },
            { name: 'roll while moving', run: () => rules.roll(moving, 3) },
            { name: 'roll 0', run: () => rules.roll(rolling, 0) },
            { name: 'roll 7', run: () => rules.roll(rolling, 7) },
            { name: 'roll a text', run: () => rules.roll(rolling, '3') },
            { name: 'a value not rolled', run: () => rules.move(moving, 0, 4) },
            { name: 'token 4', run: () => rules.move(moving, 4, 3) },
            { name: 'token -1', run: () => rules.move(moving, -1, 3) },
            { name: 'a token in base with a 3', run: () => rules.move(moving, 1, 3) },
            { name: 'token as a text', run: () => rules.move(moving, '0', 3) },
        ];
        for (const c of cases) {
            const result = c.run();
            assert.equal(result.ok, false, c.name);
            assert.equal(typeof result.error, 'string', c.name);
            assert.equal(result.state, undefined, c.name);
        }
    });

    test('bad match options are refused', () => {
        assert.throws(() => rules.newGame({ seatCount: 3 }));
        assert.throws(() => rules.newGame({ finish: 'last' }));
        assert.throws(() => rules.newGame({ seatCount: 2, firstSeat: 1 }));
        assert.throws(() => rules.newGame({ lives: -1 }));
    });

    test('legal moves list each token and value once', () => {
        const state = boardWith({ tokens: [[10, 52, 56, -1]], seat: 0, pending: [6, 6, 3] });
        assert.deepEqual(rules.legalMoves(state), [
            { token: 0, value: 6, from: 10, to: 16 },
            { token: 3, value: 6, from: -1, to: 0 },
            { token: 0, value: 3, from: 10, to: 13 },
            { token: 1, value: 3, from: 52, to: 55 },
        ]);
        assert.deepEqual(rules.movableTokens(state), [0, 1, 3]);
    });
});
