'use strict';
// Two server processes of one deployment, here in this test process, sharing one PostgreSQL
// database and one Redis: players connected to different processes sit at one table and play
// it to the end, every answer reaches its player before what follows it, private rooms and the
// lobby's counts work across processes, a player sits at one table of the whole deployment, and
// the tables of a process that stops are taken over by the other.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, test } = require('node:test');

const { createServer } = require('../server');
const { parseArgs } = require('../lib/args');
const { diceValue, commitmentOf } = require('../lib/game/play');
const { kBadTokensPerAddress, kMaxConnectionsPerAccount } = require('../lib/realtime');
const { assertLedgerMatchesBalances } = require('../testkit/accounts');
const { autoplay, nextWhere } = require('../testkit/autoplay');
const { call, freshDataDir, kDevice } = require('../testkit/helpers');
const { ask, connectClient, next } = require('../testkit/realtime');
const { redisMissing, scratchRedis } = require('../testkit/redis');
const { scratchPostgres } = require('../testkit/scratch');

const kAdminUrl = process.env.VEXO_TEST_DATABASE || '';
const kSkip = redisMissing() || (kAdminUrl ? false : 'needs PostgreSQL (VEXO_TEST_DATABASE, as tools/with-postgres sets)');
const kOtp = '123456';
const kFee = 10;

let nextMobile = 9310000000;

// One process of the deployment: its own port and folder, the shared database and Redis.
async function startMember({ database, redis, name, extra = [] }) {
    const data = freshDataDir();
    const options = parseArgs([
        ...['--port', '0', '--data', data, '--database', database, '--redis', redis],
        ...['--cluster', name, '--lease-ms', '1200', '--fixed-otp', kOtp],
        ...extra,
    ]);
    const lines = [];
    const running = await createServer(options, { log: (line) => lines.push(line), otpLog: () => {} });
    await new Promise((resolve) => running.server.listen(0, '127.0.0.1', resolve));
    const { port } = running.server.address();
    return {
        ...running,
        lines,
        origin: `http://127.0.0.1:${port}`,
        base: `http://127.0.0.1:${port}/api/`,
        async stop() {
            await running.close();
            fs.rmSync(data, { recursive: true, force: true });
        },
    };
}

async function signedIn(member) {
    const mobile = String(nextMobile++);
    const sent = await call(member.base, 'login-send-otp', { mobile_no: mobile, ...kDevice });
    assert.equal(sent.status, 1, sent.message);
    const verified = await call(member.base, 'login-verify-otp', { mobile_no: mobile, otp: kOtp });
    assert.equal(verified.status, 1, verified.message);
    return { token: verified.data.token, id: String(verified.data.id) };
}

// A player signed in and registered on `member`'s realtime server.
async function playerOn(member, sockets) {
    const { token, id } = await signedIn(member);
    const socket = await connectClient(member.origin, sockets);
    const joined = await ask(socket, 'join', { token });
    assert.equal(joined.status, 1, joined.message);
    return { socket, token, id, member, seat: null };
}

function joinPublic(p, players) {
    return ask(p.socket, 'joinPublicTabel', {
        token: p.token,
        no_of_players: String(players),
        no_of_winners: '1',
        room_fee: String(kFee),
    });
}

async function balancesOf(db, id) {
    const { rows } = await db.query('SELECT deposit_paise, winnings_paise FROM balances WHERE user_id = $1', [id]);
    return { deposit: Number(rows[0].deposit_paise), winnings: Number(rows[0].winnings_paise) };
}

// The player `p` as the scripted player sees it, with a check that no prompt of its own seat
// arrives while one of its steps still waits for its answer: the server prompts only after the
// answer is out.
function inOrder(p, overtaken) {
    let waiting = 0;
    for (const event of ['make_diceroll', 'make_move']) {
        p.socket.on(event, (payload) => {
            if (payload.position === p.seat && waiting > 0) overtaken.push(`${event} for seat ${p.seat} before its answer`);
        });
    }
    const socket = {
        on: (...args) => p.socket.on(...args),
        off: (...args) => p.socket.off(...args),
        emit(event, fields, answered) {
            waiting += 1;
            p.socket.emit(event, fields, (answer) => {
                waiting -= 1;
                answered(answer);
            });
        },
    };
    return {
        socket,
        get seat() {
            return p.seat;
        },
    };
}

describe('tables across the processes of one deployment', { skip: kSkip }, () => {
    let redis;
    let database;
    let a;
    let b;
    const sockets = [];

    before(async () => {
        redis = await scratchRedis();
        database = await scratchPostgres(kAdminUrl, 'vexo_cluster');
        const name = `t${process.pid}`;
        a = await startMember({ database: database.url, redis: redis.url, name });
        b = await startMember({ database: database.url, redis: redis.url, name });
    });

    after(async () => {
        for (const socket of sockets) socket.close();
        if (a) await a.stop();
        if (b) await b.stop();
        if (database) await database.drop();
        if (redis) await redis.stop();
    });

    test('players on two processes fill one table, play it to the end and are paid once', async () => {
        const players = [await playerOn(a, sockets), await playerOn(b, sockets), await playerOn(a, sockets), await playerOn(b, sockets)];
        const before = await Promise.all(players.map((p) => balancesOf(a.db, p.id)));
        const starts = players.map((p) => next(p.socket, 'startGame', 20000));
        const ends = players.map((p) => next(p.socket, 'end_game', 60000));
        // The scripted players listen before they sit: the first prompt follows the start at once.
        let room = null;
        const rolled = [];
        const overtaken = [];
        const stops = players.map((p) => autoplay(inOrder(p, overtaken), () => room, rolled));
        const rooms = new Set();
        for (const p of players) {
            const answer = await joinPublic(p, 4);
            assert.equal(answer.status, 1, answer.message);
            p.seat = answer.position;
            rooms.add(answer.table.room);
            room = answer.table.room;
        }
        assert.equal(rooms.size, 1, 'one table for all four');
        const [start] = await Promise.all(starts);
        const [end] = await Promise.all(ends);
        for (const stop of stops) stop();
        // The process of the first player plays the table: the other two hear their answers
        // through it, and each answer still comes before the prompt that follows it.
        assert.deepEqual(overtaken, []);
        // The dice were fixed before the game: the revealed seed gives every value rolled.
        assert.equal(commitmentOf(end.dice_seed), start.dice_hash);
        // (Answers on different paths may arrive out of game order: the values are compared as a set.)
        const sorted = (values) => [...values].sort((x, y) => x - y);
        assert.deepEqual(sorted(rolled), sorted(rolled.map((_, n) => diceValue(end.dice_seed, n))));


        const winner = end.game_data.find((entry) => entry.rank === 1);
        for (const [i, p] of players.entries()) {
            const now = await balancesOf(b.db, p.id);
            const prize = String(winner.numeric_id) === p.id ? winner.amount * 100 : 0;
            assert.equal(now.deposit + now.winnings, before[i].deposit + before[i].winnings - kFee * 100 + prize, `player ${i}`);
        }
        const { rows } = await a.db.query(
            `SELECT reason, COUNT(*)::int AS n, SUM(amount_paise)::int AS total FROM ledger
              WHERE ref = $1 GROUP BY reason ORDER BY reason`,
            [(await a.db.query("SELECT id::text AS id FROM game_tables WHERE room = $1 AND state = 'finished'", [room])).rows[0].id],
        );
        const byReason = Object.fromEntries(rows.map((row) => [row.reason, row]));
        assert.equal(byReason.table_fee.n, 4);
        assert.equal(byReason.table_prize.n, 1);
        assert.equal(byReason.commission.n, 1);
        assert.equal(byReason.table_fee.total + byReason.table_prize.total + byReason.commission.total, 0, 'fees = prize + commission');
        await assertLedgerMatchesBalances(a.db);
    });

    test('a private room made on one process is joined by its code on another', async () => {
        const owner = await playerOn(a, sockets);
        const friend = await playerOn(b, sockets);
        const made = await ask(owner.socket, 'createTable', { token: owner.token, no_of_players: '2', room_fee: '20' });
        assert.equal(made.status, 1, made.message);
        const starts = [next(owner.socket, 'startGame', 20000), next(friend.socket, 'startGame', 20000)];
        const mine = await ask(owner.socket, 'joinTable', { token: owner.token, room: made.room, color: '0' });
        assert.equal(mine.status, 1, mine.message);
        const theirs = await ask(friend.socket, 'joinTable', { token: friend.token, room: made.room, color: '2' });
        assert.equal(theirs.status, 1, theirs.message);
        const [start] = await Promise.all(starts);
        assert.equal(start.room, made.room);
        const wrong = await ask(friend.socket, 'joinTable', { token: friend.token, room: '999999', color: '1' });
        assert.equal(wrong.status, 0);
        // The owner leaves: the friend, alone at the table, wins it.
        const ended = next(friend.socket, 'end_game', 20000);
        const left = await ask(owner.socket, 'leaveTable', { token: owner.token, room: made.room });
        assert.equal(left.status, 1, left.message);
        assert.equal((await ended).game_data[0].numeric_id, Number(friend.id));
    });

    test('a player seated on one process is seated for the whole deployment, and counted there', async () => {
        const p = await playerOn(a, sockets);
        const joined = await joinPublic(p, 3);
        assert.equal(joined.status, 1, joined.message);
        // The same account on the other process.
        const elsewhere = await connectClient(b.origin, sockets);
        const registered = await ask(elsewhere, 'join', { token: p.token });
        assert.equal(registered.joined, 1, 'told of its seat');
        const again = await ask(elsewhere, 'joinPublicTabel', {
            token: p.token,
            no_of_players: '2',
            no_of_winners: '1',
            room_fee: String(kFee),
        });
        assert.deepEqual([again.status, again.message], [0, 'You are already seated at a table.']);
        const counted = await ask(elsewhere, 'get_online_players_in_table', { no_of_players: '3', room_fee: String(kFee) });
        assert.equal(counted.count, 1);
        const back = await ask(elsewhere, 'join_previous', {});
        assert.equal(back.status, 1, back.message);
        assert.equal(back.table.room, joined.table.room);
        const left = await ask(elsewhere, 'leaveTable', { token: p.token, room: joined.table.room });
        assert.equal(left.status, 1, left.message);
        assert.equal((await ask(elsewhere, 'join', { token: p.token })).joined, 0);
    });

    test('one account joining many times at once on both processes gets one seat, and a failed join holds none', async () => {
        // A waiting table of three seats on one process and one of four on the other: each join
        // below is played where it arrives.
        assert.equal((await joinPublic(await playerOn(a, sockets), 3)).status, 1);
        assert.equal((await joinPublic(await playerOn(b, sockets), 4)).status, 1);
        const p = await playerOn(a, sockets);
        const connections = [];
        // As many connections as the account may hold on each process (one is held on a).
        for (let i = 0; i < 2 * (kMaxConnectionsPerAccount - 1); i++) {
            const socket = await connectClient((i % 2 === 0 ? a : b).origin, sockets);
            assert.equal((await ask(socket, 'join', { token: p.token })).status, 1);
            connections.push(socket);
        }
        // Two kinds of table, so that the joins cannot all end at one.
        const answers = await Promise.all(
            connections.map((socket, i) =>
                ask(socket, 'joinPublicTabel', {
                    token: p.token,
                    no_of_players: i % 2 === 0 ? '3' : '4',
                    no_of_winners: '1',
                    room_fee: String(kFee),
                }),
            ),
        );
        const seated = answers.filter((answer) => answer.status === 1);
        assert.equal(seated.length, 1, `seats: ${seated.map((answer) => answer.table.room).join(', ')}`);
        for (const answer of answers) {
            if (answer.status !== 1) assert.equal(answer.message, 'You are already seated at a table.');
        }
        const room = seated[0].table.room;
        for (const member of [a, b]) assert.equal((await member.shared.seatOf(p.id)).room, room);
        assert.equal((await ask(connections[1], 'leaveTable', { token: p.token, room })).status, 1);

        // A join refused for the balance leaves the account free to join again at once.
        const refused = await ask(connections[1], 'joinPublicTabel', {
            token: p.token,
            no_of_players: '2',
            no_of_winners: '1',
            room_fee: '3000',
        });
        assert.equal(refused.status, 0);
        assert.equal(await b.shared.seatOf(p.id), null, 'no seat held after a refused join');
        const joined = await joinPublic({ ...p, socket: connections[1] }, 3);
        assert.equal(joined.status, 1, joined.message);
        assert.equal((await ask(connections[0], 'leaveTable', { token: p.token, room: joined.table.room })).status, 1);
        for (const socket of connections) socket.close();
    });

    test('"leaveTable" with made-up codes tries no takeover: no lease, no query', async () => {
        const p = await playerOn(a, sockets);
        const tries = { leases: 0, queries: 0 };
        const acquire = a.shared.member.leases.acquire;
        const query = a.shared.db.query;
        a.shared.member.leases.acquire = (...args) => {
            tries.leases += 1;
            return acquire.apply(a.shared.member.leases, args);
        };
        a.shared.db.query = (...args) => {
            if (/game_tables/.test(String(args[0]))) tries.queries += 1;
            return query.apply(a.shared.db, args);
        };
        try {
            for (let i = 0; i < 50; i++) {
                const answer = await ask(p.socket, 'leaveTable', { token: p.token, room: String(5000000 + i) });
                assert.deepEqual([answer.status, answer.message], [0, 'You are not seated at this table.']);
            }
        } finally {
            a.shared.member.leases.acquire = acquire;
            a.shared.db.query = query;
        }
        assert.deepEqual(tries, { leases: 0, queries: 0 });
    });

    test('bad tokens spread over both processes meet one limit per address', async () => {
        let answered = 0;
        let blocked = false;
        for (let c = 0; c < 2 * kBadTokensPerAddress && !blocked; c++) {
            const socket = await connectClient((c % 2 === 0 ? a : b).origin, sockets);
            const cut = new Promise((resolve) => socket.once('disconnect', resolve));
            const first = await ask(socket, 'join', { token: `forged-${c}` });
            assert.equal(first.status, 0);
            answered += 1;
            // Past the limit the first bad token of a connection ends it.
            if (await Promise.race([cut.then(() => true), ask(socket, 'srever_time', {}).then(() => false, () => true)])) blocked = true;
            socket.close();
        }
        assert.ok(blocked, 'the address was cut off');
        assert.ok(answered <= kBadTokensPerAddress + 1, `${answered} bad tokens answered before the cut-off`);
    });

    test('the game of a process that stops is taken over by another and played to the end', async () => {
        const c = await startMember({ database: database.url, redis: redis.url, name: `t${process.pid}` });
        let stopped = false;
        try {
            const first = await playerOn(c, sockets);
            const second = await playerOn(a, sockets);
            const joined = await joinPublic(first, 2);
            first.seat = joined.position;
            assert.ok(c.tables.byRoom.has(joined.table.room), "the first player's process plays the table");
            // The first player moves over to the other process, as after a reconnect.
            first.socket.close();
            first.socket = await connectClient(b.origin, sockets);
            assert.equal((await ask(first.socket, 'join', { token: first.token })).joined, 1);
            assert.equal((await ask(first.socket, 'join_previous', {})).status, 1);
            const starts = [next(first.socket, 'startGame', 20000), next(second.socket, 'startGame', 20000)];
            const ends = [next(first.socket, 'end_game', 60000), next(second.socket, 'end_game', 60000)];
            const room = joined.table.room;
            const stops = [autoplay(first, room), autoplay(second, room)];
            second.seat = (await joinPublic(second, 2)).position;
            const [start] = await Promise.all(starts);
            await nextWhere(second.socket, 'dice_rolled', () => true, 10000).catch(() => null);
            await c.stop();
            stopped = true;
            const [end] = await Promise.all(ends);
            for (const stop of stops) stop();
            assert.equal(commitmentOf(end.dice_seed), start.dice_hash);
            const taken = [...a.lines, ...b.lines].filter((line) => line.includes(`(${start.room}) taken over by`));
            assert.equal(taken.length, 1, `one takeover: ${taken}`);
            const { rows } = await a.db.query(
                "SELECT state FROM game_tables WHERE room = $1 AND state = 'finished'",
                [start.room],
            );
            assert.equal(rows.length, 1);
            await assertLedgerMatchesBalances(a.db);
        } finally {
            if (!stopped) await c.stop();
        }
    });
});
