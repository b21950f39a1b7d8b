'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { isRoomCode } = require('../lib/realtime/room-codes');
const { startRealtime, ask, next, record } = require('../testkit/realtime');

describe('session registration', () => {
    let rt;
    before(async () => {
        rt = await startRealtime({
            tables: { joinedKind: (userId) => (userId === '77' ? 2 : 0), waitingAt: () => 0 },
        });
    });
    after(() => rt.stop());

    test('a good token registers the connection and reports the clock and no table', async () => {
        const user = rt.addUser({ id: '1' });
        const socket = await rt.connect();
        const answer = await ask(socket, 'join', { token: user.token });
        assert.equal(answer.status, 1);
        assert.equal(typeof answer.message, 'string');
        assert.equal(answer.server_time, String(rt.clock.now()));
        assert.equal(answer.joined, 0);
    });

    test('the table side decides "joined"', async () => {
        const user = rt.addUser({ id: '77' });
        const { answer } = await rt.joined(user.token);
        assert.equal(answer.joined, 2);
    });

    test('a bad token is refused and leaves the connection unregistered', async () => {
        const socket = await rt.connect();
        const answer = await ask(socket, 'join', { token: 'no-such-session' });
        assert.equal(answer.status, 0);
        assert.match(answer.message, /log in/i);
        assert.equal((await ask(socket, 'get_online_players', {})).message, 'Please join first');
    });

    test('a registered connection answers the same token again and refuses another', async () => {
        const first = rt.addUser({ id: '2' });
        const second = rt.addUser({ id: '3' });
        const { socket } = await rt.joined(first.token);
        const again = await ask(socket, 'join', { token: first.token });
        assert.equal(again.status, 1);
        const other = await ask(socket, 'join', { token: second.token });
        assert.equal(other.status, 0);
        assert.match(other.message, /already registered/);
        assert.equal(rt.realtime.sessions.sessionOf(socket.id).user.id, '2');
    });

    test('the same token after its session ended is refused and unregisters the connection', async () => {
        const user = rt.addUser({ id: '4', token: 'short-lived' });
        const { socket } = await rt.joined(user.token);
        rt.endSession(user.token);
        assert.equal((await ask(socket, 'join', { token: user.token })).status, 0);
        assert.equal((await ask(socket, 'get_online_players', {})).message, 'Please join first');
    });

    test('the token never appears in the log', async () => {
        const socket = await rt.connect();
        await ask(socket, 'join', { token: 'secret-token-in-a-bad-join' });
        await ask(socket, 'createTable', { token: 'secret-token-of-unjoined', no_of_players: '2', room_fee: '20' });
        const user = rt.addUser({ id: '5', token: 'secret-token-good' });
        const { socket: good } = await rt.joined(user.token);
        await ask(good, 'createTable', { token: 'secret-token-good', no_of_players: '9', room_fee: '20' });
        for (const line of rt.lines) assert.doesNotMatch(line, /secret-token/, line);
    });
});

describe('unregistered connections', () => {
    let rt;
    before(async () => {
        rt = await startRealtime();
    });
    after(() => rt.stop());

    test('get nothing but the server clock, refusals and no count pushes', async () => {
        const outsider = await rt.connect();
        const seen = record(outsider);
        rt.clock.advance(5000);
        const time = await ask(outsider, 'srever_time', {});
        assert.deepEqual(time, { status: 1, server_time: String(rt.clock.now()) }, 'the clock before "join"');
        const requests = [
            ['get_online_players', {}],
            ['get_online_players_in_table', { no_of_players: '2', room_fee: '10' }],
            ['prize_pool', { no_of_players: '2', no_of_winners: '1', room_fee: '10' }],
            ['createTable', { token: 'x', no_of_players: '2', room_fee: '20' }],
            ['ping', { pingCount: '3' }],
        ];
        for (const [event, payload] of requests) {
            const answer = await ask(outsider, event, payload);
            assert.deepEqual(answer, { status: 0, message: 'Please join first' }, event);
            assert.ok(rt.lines.some((line) => line.includes(`"${event}"`) && line.includes(outsider.id)), event);
        }

        const watcher = await rt.joined(rt.addUser({ id: '10' }).token);
        // A registered connection's check of its link is answered, whatever the count.
        for (const pingCount of ['0', '1000000006']) {
            assert.deepEqual(await ask(watcher.socket, 'ping', { pingCount }), { status: 1 }, pingCount);
        }
        const pushed = next(watcher.socket, 'broadcast_count');
        await rt.joined(rt.addUser({ id: '11' }).token);
        assert.equal((await pushed).count, 2);
        // The outsider's answer comes after any push that was sent to it on the same connection.
        await ask(outsider, 'srever_time', {});
        assert.deepEqual(seen.map((s) => s.event), []);
    });
});

describe('players online', () => {
    let rt;
    before(async () => {
        rt = await startRealtime();
    });
    after(() => rt.stop());

    test('a join and a disconnect are pushed to the others, and accounts count once', async () => {
        const a = await rt.joined(rt.addUser({ id: '20' }).token);
        assert.deepEqual(await ask(a.socket, 'get_online_players', {}), { status: 1, count: 1 });

        const b = rt.addUser({ id: '21' });
        const joinedPush = next(a.socket, 'broadcast_count');
        const second = await rt.joined(b.token);
        assert.deepEqual(await joinedPush, { count: 2 });

        // A second connection of the same account changes nothing.
        const third = await rt.joined(b.token);
        assert.deepEqual(await ask(a.socket, 'get_online_players', {}), { status: 1, count: 2 });
        third.socket.disconnect();
        second.socket.disconnect();
        const leftPush = await next(a.socket, 'broadcast_count', 20000);
        assert.deepEqual(leftPush, { count: 1 });
        assert.deepEqual(await ask(a.socket, 'get_online_players', {}), { status: 1, count: 1 });
    });

    test('a burst of joins is pushed a few times with the final count, not once per join', async () => {
        const watcher = await rt.joined(rt.addUser({ id: '30' }).token);
        const base = rt.realtime.onlineCount();
        const counts = [];
        watcher.socket.on('broadcast_count', (payload) => counts.push(payload.count));
        const burst = 40;
        const started = Date.now();
        const sockets = await Promise.all(
            Array.from({ length: burst }, (_, i) => rt.connect().then(async (socket) => {
                await ask(socket, 'join', { token: rt.addUser({ id: `b${i}` }).token });
                return socket;
            })),
        );
        const target = base + burst;
        for (let i = 0; i < 100 && counts[counts.length - 1] !== target; i++) await new Promise((r) => setTimeout(r, 20));
        assert.equal(counts[counts.length - 1], target);
        // At most one push per 250 ms, the first at once.
        const allowed = Math.floor((Date.now() - started) / 250) + 1;
        assert.ok(counts.length <= allowed && counts.length < burst, `pushes: ${counts.join(',')}, allowed ${allowed}`);
        for (const socket of sockets) socket.disconnect();
    });
});

describe('server clock', () => {
    let rt;
    before(async () => {
        rt = await startRealtime();
    });
    after(() => rt.stop());

    test('"srever_time" answers the server clock in milliseconds as decimal text', async () => {
        const { socket } = await rt.joined(rt.addUser({ id: '40' }).token);
        rt.clock.advance(123456);
        const answer = await ask(socket, 'srever_time', {});
        assert.equal(answer.status, 1);
        assert.equal(typeof answer.server_time, 'string');
        assert.match(answer.server_time, /^[0-9]+$/);
        assert.equal(Number(answer.server_time), rt.clock.now());
    });
});

describe('lobby queries', () => {
    let rt;
    let socket;
    before(async () => {
        rt = await startRealtime({ tables: { joinedKind: () => 0, waitingAt: (players, fee) => players * 1000 + fee } });
        ({ socket } = await rt.joined(rt.addUser({ id: '50' }).token));
    });
    after(() => rt.stop());

    test('players waiting at a size and fee come from the table side as a number', async () => {
        const answer = await ask(socket, 'get_online_players_in_table', { no_of_players: '2', room_fee: '50' });
        assert.deepEqual(answer, { status: 1, count: 2050 });
        const badFee = await ask(socket, 'get_online_players_in_table', { no_of_players: '2', room_fee: '55' });
        assert.equal(badFee.status, 0);
        const badSize = await ask(socket, 'get_online_players_in_table', { no_of_players: '5', room_fee: '50' });
        assert.equal(badSize.status, 0);
    });

    test('the prize pool of a table, split among its paid places', async () => {
        const cases = [
            { name: 'one place takes the pot', players: 2, winners: 1, fee: 10, pool: [18] },
            { name: 'two places of four', players: 4, winners: 2, fee: 100, pool: [252, 108] },
            { name: 'three places of four', players: 4, winners: 3, fee: 100, pool: [180, 108, 72] },
            { name: 'remainder of rounding to the first', players: 3, winners: 2, fee: 50, pool: [95, 40] },
            { name: 'small pot of three places', players: 4, winners: 3, fee: 10, pool: [19, 10, 7] },
            { name: 'largest fee', players: 4, winners: 3, fee: 3000, pool: [5400, 3240, 2160] },
        ];
        for (const c of cases) {
            const answer = await ask(socket, 'prize_pool', {
                no_of_players: String(c.players),
                no_of_winners: String(c.winners),
                room_fee: String(c.fee),
            });
            assert.equal(answer.status, 1, c.name);
            assert.deepEqual(
                answer.data.pool,
                c.pool.map((amount, i) => ({ rank: i + 1, amount })),
                c.name,
            );
            const pot = Math.floor(c.players * c.fee * 0.9);
            assert.equal(answer.data.pool.reduce((sum, p) => sum + p.amount, 0), pot, c.name);
        }
    });

    test('a prize pool for a table that cannot exist is refused', async () => {
        const cases = [
            { name: 'as many places as players', players: '2', winners: '2', fee: '10' },
            { name: 'four places', players: '4', winners: '4', fee: '10' },
            { name: 'no place', players: '3', winners: '0', fee: '10' },
            { name: 'one player', players: '1', winners: '1', fee: '10' },
            { name: 'five players', players: '5', winners: '2', fee: '10' },
            { name: 'fee off the list', players: '2', winners: '1', fee: '25' },
        ];
        for (const c of cases) {
            const answer = await ask(socket, 'prize_pool', {
                no_of_players: c.players,
                no_of_winners: c.winners,
                room_fee: c.fee,
            });
            assert.equal(answer.status, 0, c.name);
            assert.equal(typeof answer.message, 'string', c.name);
        }
    });
});

describe('private rooms', () => {
    let rt;
    before(async () => {
        rt = await startRealtime();
    });
    after(() => rt.stop());

    test('a room is created with a ten-digit code and kept with its settings', async () => {
        const user = rt.addUser({ id: '60', depositPaise: 10000 });
        const { socket } = await rt.joined(user.token);
        const answer = await ask(socket, 'createTable', { token: user.token, no_of_players: '3', room_fee: '100' });
        assert.equal(answer.status, 1, answer.message);
        assert.equal(typeof answer.message, 'string');
        assert.match(answer.room, /^[1-9][0-9]{9}$/);
        assert.ok(isRoomCode(answer.room), 'its check digit is right');
        const room = rt.realtime.rooms.get(answer.room);
        assert.equal(room.created_by, '60');
        assert.equal(room.room_fee, 100);
        assert.equal(room.no_of_players, 3);
        assert.deepEqual(room.players, []);
        assert.equal(room.created_at, rt.clock.now());
    });

    test('the fee is checked against deposit and winnings together', async () => {
        const cases = [
            { name: 'exactly the fee, split', depositPaise: 150000, winningsPaise: 150000, status: 1 },
            { name: 'half a rupee short', depositPaise: 150000, winningsPaise: 149950, status: 0 },
            { name: 'winnings alone', depositPaise: 0, winningsPaise: 300000, status: 1 },
            { name: 'nothing', depositPaise: 0, winningsPaise: 0, status: 0 },
        ];
        for (const [i, c] of cases.entries()) {
            const user = rt.addUser({ id: `61-${i}`, depositPaise: c.depositPaise, winningsPaise: c.winningsPaise });
            const { socket } = await rt.joined(user.token);
            const answer = await ask(socket, 'createTable', { token: user.token, no_of_players: '2', room_fee: '3000' });
            assert.equal(answer.status, c.status, c.name);
            if (c.status === 0) assert.match(answer.message, /Not enough amount/, c.name);
        }
    });

    test('bad sizes, fees and foreign tokens are refused', async () => {
        const user = rt.addUser({ id: '62', depositPaise: 1000000 });
        const other = rt.addUser({ id: '63', depositPaise: 1000000 });
        const { socket } = await rt.joined(user.token);
        const before = rt.realtime.rooms.size;
        const cases = [
            { name: 'one player', payload: { token: user.token, no_of_players: '1', room_fee: '20' } },
            { name: 'five players', payload: { token: user.token, no_of_players: '5', room_fee: '20' } },
            { name: 'public-only fee', payload: { token: user.token, no_of_players: '2', room_fee: '10' } },
            { name: 'fee off the list', payload: { token: user.token, no_of_players: '2', room_fee: '25' } },
            { name: 'another account\'s token', payload: { token: other.token, no_of_players: '2', room_fee: '20' } },
        ];
        for (const c of cases) {
            const answer = await ask(socket, 'createTable', c.payload);
            assert.equal(answer.status, 0, c.name);
            assert.equal(typeof answer.message, 'string', c.name);
        }
        assert.equal(rt.realtime.rooms.size, before);
    });

    test('codes are unique among open rooms; an unjoined room expires after thirty minutes', async () => {
        const user = rt.addUser({ id: '64', depositPaise: 1000000 });
        const { socket } = await rt.joined(user.token);
        const codes = [];
        for (let i = 0; i < 10; i++) {
            const answer = await ask(socket, 'createTable', { token: user.token, no_of_players: '2', room_fee: '20' });
            assert.equal(answer.status, 1, answer.message);
            codes.push(answer.room);
        }
        assert.equal(new Set(codes).size, codes.length);
        const tooMany = await ask(socket, 'createTable', { token: user.token, no_of_players: '2', room_fee: '20' });
        assert.equal(tooMany.status, 0);

        rt.clock.advance(29 * 60 * 1000);
        assert.ok(rt.realtime.rooms.get(codes[0]));
        rt.clock.advance(60 * 1000);
        assert.equal(rt.realtime.rooms.get(codes[0]), null);
        const again = await ask(socket, 'createTable', { token: user.token, no_of_players: '2', room_fee: '20' });
        assert.equal(again.status, 1, again.message);
    });
});

describe('registration while the token lookup is pending', () => {
    let rt;
    let held = [];
    before(async () => {
        rt = await startRealtime({ beforeLookup: () => new Promise((resolve) => held.push(resolve)) });
    });
    after(() => rt.stop());

    async function until(condition) {
        for (let i = 0; i < 200 && !condition(); i++) await new Promise((r) => setTimeout(r, 5));
        assert.ok(condition());
    }

    function release() {
        for (const resolve of held) resolve();
        held = [];
    }

    test('requests sent right behind "join" wait for it and are answered in order', async () => {
        const user = rt.addUser({ id: '90' });
        const socket = await rt.connect();
        const answers = [];
        const asked = [
            ask(socket, 'join', { token: user.token }),
            ask(socket, 'get_online_players', {}),
            ask(socket, 'join', { token: user.token }),
            ask(socket, 'srever_time', {}),
        ].map((promise, i) => promise.then((answer) => answers.push({ i, answer })));
        await until(() => held.length === 1);
        release();
        await until(() => held.length === 1);
        release();
        await Promise.all(asked);
        assert.deepEqual(answers.map((a) => a.i), [0, 1, 2, 3]);
        assert.deepEqual(answers.map((a) => a.answer.status), [1, 1, 1, 1]);
        assert.equal(answers[1].answer.count, 1);
        socket.disconnect();
        await until(() => rt.realtime.onlineCount() === 0);
    });

    test('requests beyond the waiting bound are refused at once, the rest still answered', async () => {
        const user = rt.addUser({ id: '92' });
        const socket = await rt.connect();
        const first = ask(socket, 'join', { token: user.token });
        await until(() => held.length === 1);
        const waiting = Array.from({ length: 40 }, () => ask(socket, 'srever_time', {}));
        const refused = await Promise.race([Promise.any(waiting), new Promise((r) => setTimeout(r, 1000))]);
        assert.deepEqual(refused, { status: 0, message: 'Too many requests at once' });
        release();
        assert.equal((await first).status, 1);
        const answers = await Promise.all(waiting);
        assert.equal(answers.filter((a) => a.status === 1).length, 32);
        assert.equal(answers.filter((a) => a.message === 'Too many requests at once').length, 8);
        socket.disconnect();
        await until(() => rt.realtime.onlineCount() === 0);
    });

    test('a connection that drops before its lookup ends is never counted online', async () => {
        const user = rt.addUser({ id: '91' });
        const socket = await rt.connect();
        socket.emit('join', { token: user.token });
        await until(() => held.length === 1);
        socket.disconnect();
        await until(() => rt.realtime.io.of('/').sockets.size === 0);
        release();
        await new Promise((r) => setTimeout(r, 20));
        assert.equal(rt.realtime.onlineCount(), 0);
        assert.equal(rt.realtime.sessions.socketsOf('91').size, 0);
    });
});

describe('server stop', () => {
    test('cuts the connections at the transport, so that clients reconnect to the next server', async () => {
        const rt = await startRealtime();
        const user = rt.addUser({ id: '1' });
        const { socket } = await rt.joined(user.token);
        const reason = new Promise((resolve) => socket.once('disconnect', resolve));
        await rt.realtime.close();
        // "io server disconnect" would tell the client to stay away for good.
        assert.equal(await reason, 'transport close');
        await rt.stop();
    });
});
