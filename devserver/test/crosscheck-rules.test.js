'use strict';
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const rules = require('../lib/game/rules');
const { replayTrace, Mismatch } = require('../tools/crosscheck-rules');

// Writes a whole match as the simulation tool traces it: dice from a small linear
// congruential sequence, always the first legal move, values dropped when the turn
// ends with values left.
function writeTrace(seatCount, seed) {
    let dice = seed;
    const nextDie = () => {
        dice = (dice * 1103515245 + 12345) % 2147483648;
        return 1 + (Math.floor(dice / 65536) % 6);
    };
    let state = rules.newGame({ seatCount });
    const lines = [{ ev: 'start', seats: state.seats, seed }];
    while (!rules.isOver(state)) {
        const seat = state.turn;
        lines.push({ ev: 'turn', seat });
        let result;
        do {
            const value = nextDie();
            result = rules.roll(state, value);
            lines.push({ ev: 'roll', seat, value });
            state = result.state;
        } while (result.outcome === 'again');
        if (result.outcome === 'forfeit') {
            lines.push({ ev: 'forfeit', seat });
            continue;
        }
        while (state.turn === seat && state.phase === 'move') {
            const { token, value } = rules.legalMoves(state)[0];
            result = rules.move(state, token, value);
            const { from, to, captured, home } = result.move;
            lines.push({ ev: 'move', seat, token, value, from, to });
            for (const victim of captured) lines.push({ ev: 'capture', ...victim });
            if (home) lines.push({ ev: 'home', seat, token });
            state = result.state;
            if (result.next !== null) break;
        }
        if (result.dropped.length > 0 && !rules.isOver(state)) lines.push({ ev: 'drop', seat, values: result.dropped });
    }
    lines.push({ ev: 'end', winners: rules.ranks(state) });
    return lines;
}

const text = (lines) => lines.map((line) => JSON.stringify(line)).join('\n') + '\n';

function firstIndex(lines, pred) {
    const at = lines.findIndex(pred);
    assert.ok(at >= 0, 'the trace has such an event');
    return at;
}

describe('trace replay', () => {
    test('whole matches written by the rules replay without a difference', () => {
        for (const seatCount of [2, 4]) {
            for (const seed of [1, 2, 3]) {
                const lines = writeTrace(seatCount, seed);
                assert.ok(lines.some((l) => l.ev === 'capture') || seatCount === 2, 'a capture in a four-seat match');
                assert.doesNotThrow(() => replayTrace(text(lines), seatCount));
            }
        }
    });

    test('each kind of difference is caught', () => {
        const cases = [
            {
                name: 'a capture left out',
                edit: (l) => l.splice(firstIndex(l, (e) => e.ev === 'capture'), 1),
                reason: /expected \{"ev":"capture"/,
            },
            {
                name: 'a capture of another token',
                edit: (l) => {
                    const at = firstIndex(l, (e) => e.ev === 'capture');
                    l[at] = { ...l[at], token: (l[at].token + 1) % 4 };
                },
                reason: /the rules give/,
            },
            {
                name: 'a home left out',
                edit: (l) => l.splice(firstIndex(l, (e) => e.ev === 'home'), 1),
                reason: /expected \{"ev":"home"/,
            },
            {
                name: 'a move to another square',
                edit: (l) => {
                    const at = firstIndex(l, (e) => e.ev === 'move' && e.from >= 0);
                    l[at] = { ...l[at], to: l[at].to + 1 };
                },
                reason: /the rules move from/,
            },
            {
                name: 'an illegal move',
                edit: (l) => {
                    const at = firstIndex(l, (e) => e.ev === 'move' && e.from === -1);
                    l[at] = { ...l[at], value: 3 };
                },
                reason: /illegal for the rules/,
            },
            {
                name: 'the turn to the wrong seat',
                edit: (l) => {
                    const at = firstIndex(l, (e, i) => i > 5 && e.ev === 'turn');
                    l[at] = { ...l[at], seat: (l[at].seat + 1) % 4 };
                },
                reason: /the rules give the turn to seat/,
            },
            {
                name: 'a usable value dropped',
                edit: (l) => {
                    const at = firstIndex(l, (e) => e.ev === 'move' && e.from >= 0 && e.to <= 40);
                    l.splice(at, 0, { ev: 'drop', seat: l[at].seat, values: [l[at].value] });
                },
                reason: /the rules can still play/,
            },
            {
                name: 'a drop at the end of a turn that dropped nothing',
                edit: (l) => {
                    const at = firstIndex(l, (e, i) => e.ev === 'turn' && l[i - 1].ev === 'move');
                    l.splice(at, 0, { ev: 'drop', seat: l[at - 1].seat, values: [5] });
                },
                reason: /dropped \[5\] in the trace but \[\]/,
            },
            {
                name: 'a forfeit left out',
                edit: (l) => l.splice(firstIndex(l, (e) => e.ev === 'forfeit'), 1),
                reason: /forfeit/,
            },
            {
                name: 'another winner',
                edit: (l) => {
                    const end = l[l.length - 1];
                    l[l.length - 1] = { ...end, winners: [(end.winners[0] + 1) % 4] };
                },
                reason: /the rules rank/,
            },
            {
                name: 'a trace cut short',
                edit: (l) => l.splice(l.length - 1, 1),
                reason: /before the end/,
            },
        ];
        for (const c of cases) {
            // Find a match with the event the edit needs.
            let lines;
            for (let seed = 1; seed < 50; seed++) {
                lines = writeTrace(4, seed);
                if (lines.some((e) => e.ev === 'forfeit') && lines.some((e) => e.ev === 'capture')) break;
            }
            c.edit(lines);
            assert.throws(() => replayTrace(text(lines), 4), (error) => error instanceof Mismatch && c.reason.test(error.message), c.name);
        }
    });
});
