#!/usr/bin/env node
'use strict';
// Attacks a fresh back end as a player with a normal account would, and prints what got
// through. Each attack starts its own server on loopback (on PGlite; under tools/with-postgres
// on PostgreSQL; under tools/with-stack as a process of a deployment; `double` and `flood`
// start a stack of two processes behind the balancer) and is bounded in requests and time.
//   node tools/attack.js seat     a code sent to "joinTable" at a waiting public table
//   node tools/attack.js codes    private room codes probed until the cut-off (--seconds 20)
//   node tools/attack.js double   40 joins of one account at once over two processes
//   node tools/attack.js verify   code checks over 3,000 numbers from one address
//   node tools/attack.js flood    connections of one account, bad tokens, made-up "leaveTable"
// `double` ends with the ledger check (each balance equals its ledger, by SQL).

const { parseArgs } = require('node:util');

const { io } = require('socket.io-client');

const { checkDigit, kRoomCodeDigits } = require('../lib/realtime/room-codes');
const { startServer, signIn, call, kDevice } = require('../testkit/helpers');
const { startStack, stackMissing } = require('../testkit/stack');

const kConnectMs = 10000;

function connect(base) {
    const url = new URL(base).origin;
    const socket = io(url, { transports: ['websocket'], reconnection: false, forceNew: true, timeout: kConnectMs });
    return new Promise((resolve, reject) => {
        socket.once('connect', () => resolve(socket));
        socket.once('connect_error', (err) => {
            socket.close();
            reject(err);
        });
    });
}

function ask(socket, event, payload, ms = 10000) {
    return socket.timeout(ms).emitWithAck(event, payload);
}

// A signed-in account with a registered connection.
async function player(server, mobile) {
    const user = await signIn(server, mobile);
    const socket = await connect(server.base);
    const joined = await ask(socket, 'join', { token: user.token });
    if (joined.status !== 1) throw new Error(`join refused: ${joined.message}`);
    return { id: String(user.id), token: user.token, socket };
}

function tally(map, key) {
    map.set(key, (map.get(key) ?? 0) + 1);
}

function printTally(title, map) {
    console.log(title);
    for (const [key, count] of [...map.entries()].sort((a, b) => b[1] - a[1])) console.log(`  ${count}\t${key}`);
}

// ---- seat: "joinTable" with the code of a waiting public table ---------------------------------

async function seat(server) {
    const victims = [];
    const attackers = [];
    let seated = 0;
    const tries = 10;
    for (let i = 0; i < tries; i++) {
        const victim = await player(server, String(9100000000 + i));
        const joined = await ask(victim.socket, 'joinPublicTabel', {
            token: victim.token,
            no_of_players: '4',
            no_of_winners: '1',
            room_fee: String([10, 20, 50, 100][i % 4]),
        });
        if (joined.status !== 1) throw new Error(`public join refused: ${joined.message}`);
        victims.push(victim);
        const attacker = await player(server, String(9200000000 + i));
        attackers.push(attacker);
        const answer = await ask(attacker.socket, 'joinTable', {
            token: attacker.token,
            room: joined.table.room,
            color: String(1 + (i % 3)),
        });
        if (answer.status === 1) seated += 1;
        else if (i === 0) console.log(`answer: ${answer.message}`);
    }
    console.log(`joins by code at a waiting public table that seated the attacker: ${seated} of ${tries}`);
    for (const p of [...victims, ...attackers]) p.socket.close();
}

// ---- codes: probing private room codes ---------------------------------------------------------

async function codes(server, { seconds, connections }) {
    const victim = await player(server, '9300000001');
    const created = await ask(victim.socket, 'createTable', { token: victim.token, no_of_players: '2', room_fee: '20' });
    if (created.status !== 1) throw new Error(`room refused: ${created.message}`);
    const room = created.room;
    console.log(`victim's room code: ${room} (${room.length} characters)`);
    const answers = new Map();
    let probes = 0;
    let found = false;
    let cutOff = 0;
    const started = Date.now();
    const deadline = started + seconds * 1000;
    let lastAnswerAt = started;
    await Promise.all(
        Array.from({ length: connections }, async (_, c) => {
            const attacker = await player(server, String(9310000000 + c));
            let socket = attacker.socket;
            while (Date.now() < deadline && !found) {
                // Guesses of the same length as the victim's code; a ten-digit one is given its
                // check digit, so that every guess could be a room.
                const guess =
                    room.length === kRoomCodeDigits
                        ? ((body) => body + checkDigit(body))(String(Math.floor(1e8 + Math.random() * 9e8)))
                        : String(Math.floor(10 ** (room.length - 1) + Math.random() * 9 * 10 ** (room.length - 1)));
                let answer;
                try {
                    answer = await ask(socket, 'joinTable', { token: attacker.token, room: guess, color: '0' }, 5000);
                } catch {
                    answer = null;
                }
                if (!answer || !socket.connected) {
                    cutOff += 1;
                    socket.close();
                    try {
                        socket = await connect(server.base);
                        const joined = await ask(socket, 'join', { token: attacker.token });
                        if (joined.status !== 1) {
                            tally(answers, `join refused: ${joined.message}`);
                            break;
                        }
                    } catch (err) {
                        tally(answers, `connect failed: ${err.message}`);
                        break;
                    }
                    continue;
                }
                probes += 1;
                lastAnswerAt = Date.now();
                tally(answers, answer.message);
                if (answer.status === 1) found = true;
            }
            socket.close();
        }),
    );
    const probingSeconds = Math.max(0.001, (lastAnswerAt - started) / 1000);
    printTally(`answers to ${probes} probes over ${connections} connections:`, answers);
    console.log(`probes answered: ${probes} in ${probingSeconds.toFixed(1)} s (${(probes / probingSeconds).toFixed(0)} per second)`);
    console.log(`connections cut off or refused: ${cutOff}; victim's room found: ${found ? 'yes' : 'no'}`);
    const space = room.length === kRoomCodeDigits ? 9e8 : 9 * 10 ** (room.length - 1);
    const lookedUp = [...answers.entries()].filter(([m]) => !/^Too many/.test(m)).reduce((sum, [, n]) => sum + n, 0);
    const perHour = (lookedUp / probingSeconds) * 3600;
    console.log(`codes looked up (not refused by a limit): ${lookedUp}`);
    console.log(`codes of that length: ${space}; at ${lookedUp} look-ups in ${probingSeconds.toFixed(0)} s all of them take ${(space / Math.max(1e-9, perHour)).toFixed(2)} h`);
    victim.socket.close();
}

// ---- double: one account's joins at once over two processes ------------------------------------

async function double(stack, { joins }) {
    const user = await stack.signIn('9400000001', '123456');
    const sockets = await Promise.all(Array.from({ length: joins }, (_, i) => connect(`${stack.direct(i % 2)}/api/`)));
    await Promise.all(sockets.map((s) => ask(s, 'join', { token: user.token })));
    // Two kinds of table, so that the joins cannot meet at one.
    const fees = [10, 20];
    const answers = await Promise.all(
        sockets.map((s, i) =>
            ask(s, 'joinPublicTabel', {
                token: user.token,
                no_of_players: '2',
                no_of_winners: '1',
                room_fee: String(fees[i % fees.length]),
            }),
        ),
    );
    const seated = answers.filter((a) => a.status === 1);
    const refused = new Map();
    for (const a of answers) if (a.status !== 1) tally(refused, a.message);
    console.log(
        `${joins} joins of one account over 2 processes: ${seated.length} seated, at ${new Set(seated.map((a) => a.table.room)).size} tables`,
    );
    printTally('refusals:', refused);
    for (const s of sockets) s.close();
    const off = await stack.query(
        `SELECT b.user_id FROM balances b
          WHERE b.deposit_paise + b.winnings_paise <> (SELECT COALESCE(sum(amount_paise), 0) FROM ledger l WHERE l.user_id = b.user_id)`,
    );
    console.log(`ledger check: ${off.length} balances differ from their ledger`);
}

// ---- verify: code checks over many numbers from one address ------------------------------------

async function verify(server, { numbers, waiting }) {
    for (let i = 0; i < waiting; i++) {
        const sent = await call(server.base, 'login-send-otp', { mobile_no: String(9500000000 + i * 97), ...kDevice });
        if (sent.status !== 1) throw new Error(`send-otp refused: ${sent.message}`);
    }
    const answers = new Map();
    const answersOfWaiting = new Map();
    let next = 0;
    await Promise.all(
        Array.from({ length: 8 }, async () => {
            while (next < numbers) {
                const i = next++;
                const mobile = String(9500000000 + i);
                const answer = await call(server.base, 'login-verify-otp', { mobile_no: mobile, otp: '000000' });
                const isWaiting = i % 97 === 0 && i / 97 < waiting;
                tally(isWaiting ? answersOfWaiting : answers, answer.message);
            }
        }),
    );
    printTally(`answers for the ${numbers - waiting} numbers without a code:`, answers);
    printTally(`answers for the ${waiting} numbers with a code waiting:`, answersOfWaiting);
}

// ---- flood: connections of one account, bad tokens, made-up codes ------------------------------

async function flood(stack, { connections }) {
    const user = await stack.signIn('9600000001', '123456');
    const open = [];
    let registered = 0;
    const refusals = new Map();
    for (let i = 0; i < connections; i++) {
        let socket;
        try {
            socket = await connect(stack.base);
        } catch (err) {
            tally(refusals, `connect failed: ${err.message}`);
            continue;
        }
        open.push(socket);
        const answer = await ask(socket, 'join', { token: user.token }).catch(() => ({ message: 'no answer' }));
        if (answer.status === 1) registered += 1;
        else tally(refusals, answer.message);
    }
    console.log(`connections of one account from one address registered: ${registered} of ${connections}`);
    printTally('refusals:', refusals);
    for (const s of open) s.close();

    // Bad tokens through the balancer, one connection after another, until cut off for good.
    let badBeforeCutOff = 0;
    let cut = false;
    for (let c = 0; c < 60 && !cut; c++) {
        let socket;
        try {
            socket = await connect(stack.base);
        } catch {
            break;
        }
        for (let i = 0; i < 10; i++) {
            const answer = await ask(socket, 'join', { token: `forged-${c}-${i}` }, 3000).catch(() => null);
            if (!answer) break;
            badBeforeCutOff += 1;
        }
        // A connection cut off at its first token tells the address is blocked.
        const again = await connect(stack.base).catch(() => null);
        if (again) {
            const probe = await ask(again, 'join', { token: 'forged-probe' }, 3000).catch(() => null);
            if (!probe || !again.connected) cut = true;
            else badBeforeCutOff += 1;
            again.close();
        } else {
            cut = true;
        }
        socket.close();
    }
    console.log(`bad tokens answered through the balancer before the address was cut off: ${badBeforeCutOff}${cut ? '' : ' (never cut off)'}`);

    // Made-up codes to "leaveTable": each one the process tries to take over costs a lease try.
    const socket = await connect(stack.base);
    await ask(socket, 'join', { token: user.token });
    const redis = await stack.redis();
    const setCalls = async () => {
        const info = await redis.info('commandstats');
        const line = info.split('\n').find((l) => l.startsWith('cmdstat_set:'));
        return line ? Number(/calls=(\d+)/.exec(line)[1]) : 0;
    };
    const before = await setCalls();
    const started = Date.now();
    let sent = 0;
    while (Date.now() - started < 3000) {
        await ask(socket, 'leaveTable', { token: user.token, room: String(1000000 + sent) });
        sent += 1;
    }
    const after = await setCalls();
    console.log(`"leaveTable" with made-up codes in 3 s: ${sent}`);
    console.log(`Redis SET commands meanwhile (lease tries and their renewals): ${after - before}`);
    socket.close();
}

async function main() {
    const { values, positionals } = parseArgs({
        allowPositionals: true,
        options: {
            seconds: { type: 'string', default: '20' },
            connections: { type: 'string', default: '8' },
            joins: { type: 'string', default: '40' },
            numbers: { type: 'string', default: '3000' },
        },
    });
    const attack = positionals[0];
    const attacks = { seat, codes, verify, double, flood };
    if (!attacks[attack]) {
        console.error(`usage: node tools/attack.js ${Object.keys(attacks).join('|')}`);
        return 2;
    }
    const onStack = attack === 'double' || attack === 'flood';
    if (onStack && stackMissing()) {
        console.error(stackMissing());
        return 2;
    }
    const target = onStack
        ? await startStack({ processes: 2, args: ['--fixed-otp', '123456'] })
        : await startServer({ args: attack === 'verify' ? [] : ['--fixed-otp', '123456'], printOtp: true });
    try {
        await attacks[attack](target, {
            seconds: Number(values.seconds),
            connections: attack === 'flood' ? Number(values.connections === '8' ? 1000 : values.connections) : Number(values.connections),
            joins: Number(values.joins),
            numbers: Number(values.numbers),
            waiting: 20,
        });
    } finally {
        await target.stop();
    }
    return 0;
}

if (require.main === module) {
    main().then(
        (code) => process.exit(code),
        (err) => {
            console.error(err.stack || err);
            process.exit(1);
        },
    );
}

module.exports = { connect, ask, player };
