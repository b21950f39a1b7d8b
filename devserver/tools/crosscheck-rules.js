'use strict';
// Replays matches of the client's rules core through the server's rules module and
// fails on the first difference: a move the client made that the server refuses, or
// other captures, homes, bonus turns, forfeits, dropped values, turn order or end.
//
//   node tools/crosscheck-rules.js --sim PATH/vexo-sim [--matches N] [--seed S] [--jobs J]
//
// Seeds S .. S + N - 1 are each played with two and with four seats (`vexo-sim
// --trace`, one match per run); exit status 0 when every trace agrees, 1 on the first
// difference (its seed, seat count, line and event are printed), 2 on bad arguments.

const { execFileSync } = require('node:child_process');
const os = require('node:os');
const { parseArgs } = require('node:util');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const rules = require('../lib/game/rules');

const kMaxMatches = 1000000;
const kMaxTraceBytes = 64 * 1024 * 1024;

class Mismatch extends Error {}

function sameList(a, b) {
    return a.length === b.length && a.every((value, i) => value === b[i]);
}

// Checks one trace (its lines as text) against the rules; throws Mismatch with the
// line number and the reason at the first difference.
function replayTrace(text, seatCount) {
    const lines = text.split('\n').filter((line) => line.trim() !== '');
    let state = null;
    let expected = []; // capture and home events the last move must be followed by
    let forfeitDue = false;
    let traceDropped = [];
    let ownDropped = [];
    let ended = false;

    // The values the trace dropped in a turn must be those the rules drop; when the
    // turn won the match, the client drops nothing more, so a part of them is enough.
    const closeTurn = (where, matchWon) => {
        const left = [...ownDropped];
        const extra = traceDropped.filter((value) => {
            const at = left.indexOf(value);
            if (at < 0) return true;
            left.splice(at, 1);
            return false;
        });
        if (extra.length > 0 || (!matchWon && left.length > 0)) {
            throw new Mismatch(
                `${where}: the turn dropped [${traceDropped}] in the trace but [${ownDropped}] by the rules`,
            );
        }
        traceDropped = [];
        ownDropped = [];
    };

    lines.forEach((line, i) => {
        const fail = (reason) => {
            throw new Mismatch(`line ${i + 1} ${line}: ${reason}`);
        };
        let ev;
        try {
            ev = JSON.parse(line);
        } catch {
            fail('not a JSON object');
        }
        if (ended) fail('an event after the end of the match');
        if (state === null && ev.ev !== 'start') fail('the trace does not open with "start"');
        if (expected.length > 0) {
            const want = expected.shift();
            if (ev.ev !== want.ev) fail(`expected ${JSON.stringify(want)} first`);
            if (ev.seat !== want.seat || ev.token !== want.token || (want.ev === 'capture' && ev.from !== want.from)) {
                fail(`the rules give ${JSON.stringify(want)}`);
            }
            return;
        }
        if (forfeitDue && ev.ev !== 'forfeit') fail('the rules forfeit the turn on this third six');

        switch (ev.ev) {
            case 'start': {
                if (state !== null) fail('a second start');
                state = rules.newGame({ seatCount });
                if (!Array.isArray(ev.seats) || !sameList(ev.seats, state.seats)) {
                    fail(`the rules seat [${state.seats}]`);
                }
                break;
            }
            case 'turn': {
                closeTurn(`line ${i + 1} ${line}`, false);
                if (state.phase !== 'roll' || state.sixes !== 0 || state.pending.length !== 0) {
                    fail(`the rules are not at the start of a turn (phase ${state.phase})`);
                }
                if (state.turn !== ev.seat) fail(`the rules give the turn to seat ${state.turn}`);
                break;
            }
            case 'roll': {
                if (state.turn !== ev.seat) fail(`the rules have seat ${state.turn} to play`);
                const result = rules.roll(state, ev.value);
                if (!result.ok) fail(`the rules refuse the roll: ${result.error}`);
                state = result.state;
                if (result.outcome === 'forfeit') {
                    forfeitDue = true;
                } else if (result.next !== null) {
                    ownDropped.push(...result.dropped);
                }
                break;
            }
            case 'forfeit': {
                if (!forfeitDue) fail('the rules do not forfeit this turn');
                forfeitDue = false;
                break;
            }
            case 'move': {
                if (state.turn !== ev.seat) fail(`the rules have seat ${state.turn} to play`);
                const result = rules.move(state, ev.token, ev.value);
                if (!result.ok) fail(`illegal for the rules: ${result.error}`);
                const { from, to, captured, home } = result.move;
                if (from !== ev.from || to !== ev.to) fail(`the rules move from ${from} to ${to}`);
                expected = captured.map((victim) => ({ ev: 'capture', ...victim }));
                if (home) expected.push({ ev: 'home', seat: ev.seat, token: ev.token });
                state = result.state;
                ownDropped.push(...result.dropped);
                break;
            }
            case 'capture':
                fail('the rules capture nothing with this move');
                break;
            case 'home':
                fail('the rules bring no token home with this move');
                break;
            case 'drop': {
                if (!Array.isArray(ev.values)) fail('a drop without values');
                // A value dropped while the turn goes on must be one no token can use.
                if (state.phase === 'move' && state.turn === ev.seat) {
                    const usable = rules.legalMoves(state).filter((m) => ev.values.includes(m.value));
                    if (usable.length > 0) fail(`the rules can still play ${JSON.stringify(usable[0])}`);
                }
                traceDropped.push(...ev.values);
                break;
            }
            case 'end': {
                closeTurn(`line ${i + 1} ${line}`, rules.isOver(state));
                if (!rules.isOver(state)) fail('the rules have the match going on');
                if (!Array.isArray(ev.winners) || !sameList(ev.winners, rules.ranks(state))) {
                    fail(`the rules rank [${rules.ranks(state)}]`);
                }
                ended = true;
                break;
            }
            default:
                fail('an unknown event');
        }
    });
    if (!ended) throw new Mismatch('the trace stops before the end of the match');
}

function runSim(sim, seatCount, seed) {
    const args = ['--matches', '1', '--seats', String(seatCount), '--seed', String(seed), '--trace'];
    try {
        return execFileSync(sim, args, { maxBuffer: kMaxTraceBytes, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
        throw new Error(`${sim} ${args.join(' ')} failed: ${error.message}`);
    }
}

// Plays and replays `items` in order; stops at the first difference.
function checkItems(sim, items) {
    const counts = { traces: 0, events: 0, failure: null };
    for (const item of items) {
        const text = runSim(sim, item.seatCount, item.seed);
        try {
            replayTrace(text, item.seatCount);
        } catch (error) {
            if (!(error instanceof Mismatch)) throw error;
            counts.failure = { ...item, reason: error.message };
            return counts;
        }
        counts.traces += 1;
        counts.events += text.split('\n').length - 1;
    }
    return counts;
}

// Replaying is the slow part, so each of `jobs` threads plays and replays every
// jobs-th trace; of the differences found, the one of the lowest seed is reported.
async function crosscheck({ sim, matches, seed, jobs }) {
    const work = [];
    for (let k = 0; k < matches; k++) {
        for (const seatCount of [2, 4]) work.push({ order: work.length, seed: seed + k, seatCount });
    }
    const threads = Math.min(jobs, work.length);
    const shares = Array.from({ length: threads }, (_, t) => work.filter((_, i) => i % threads === t));
    const results = await Promise.all(
        shares.map(
            (items) =>
                new Promise((resolve, reject) => {
                    const worker = new Worker(__filename, { workerData: { sim, items } });
                    worker.once('message', resolve);
                    worker.once('error', reject);
                    worker.once('exit', (code) => {
                        if (code !== 0) reject(new Error(`a replay thread stopped with status ${code}`));
                    });
                }),
        ),
    );
    const failures = results.map((r) => r.failure).filter((f) => f !== null);
    failures.sort((a, b) => a.order - b.order);
    return {
        failure: failures.length > 0 ? failures[0] : null,
        traces: results.reduce((sum, r) => sum + r.traces, 0),
        events: results.reduce((sum, r) => sum + r.events, 0),
    };
}

function parseOptions(argv) {
    const { values } = parseArgs({
        args: argv,
        options: {
            sim: { type: 'string' },
            matches: { type: 'string', default: '1000' },
            seed: { type: 'string', default: '1' },
            jobs: { type: 'string', default: String(Math.min(os.availableParallelism(), 8)) },
        },
        strict: true,
    });
    const number = (name, min, max) => {
        const text = values[name];
        if (!/^\d+$/.test(text) || Number(text) < min || Number(text) > max) {
            throw new Error(`--${name} must be an integer from ${min} to ${max}`);
        }
        return Number(text);
    };
    if (!values.sim) throw new Error('--sim PATH of vexo-sim is required');
    return {
        sim: values.sim,
        matches: number('matches', 1, kMaxMatches),
        seed: number('seed', 0, Number.MAX_SAFE_INTEGER - kMaxMatches),
        jobs: number('jobs', 1, 64),
    };
}

async function main() {
    let options;
    try {
        options = parseOptions(process.argv.slice(2));
    } catch (error) {
        console.error(`crosscheck-rules: ${error.message}`);
        console.error('usage: node tools/crosscheck-rules.js --sim PATH --matches N --seed S [--jobs J]');
        process.exit(2);
    }
    const started = process.hrtime.bigint();
    const { failure, traces, events } = await crosscheck(options);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (failure !== null) {
        console.error(`crosscheck-rules: seed ${failure.seed}, ${failure.seatCount} seats: ${failure.reason}`);
        process.exit(1);
    }
    console.log(`crosscheck-rules: ${traces} traces (${events} events) agree, ${seconds.toFixed(1)} s`);
}

if (!isMainThread) {
    parentPort.postMessage(checkItems(workerData.sim, workerData.items));
} else if (require.main === module) {
    main().catch((error) => {
        console.error(`crosscheck-rules: ${error.message}`);
        process.exit(1);
    });
}

module.exports = { replayTrace, Mismatch };
