'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { startRealtime, ask, next } = require('../testkit/realtime');

function disconnected(socket, ms = 2000) {
    if (!socket.connected) return Promise.resolve('already');
    return next(socket, 'disconnect', ms);
}

describe('payloads that fail their schema', () => {
    let rt;
    let socket;
    let user;
    before(async () => {
        rt = await startRealtime();
        user = rt.addUser({ id: '1', depositPaise: 1000000 });
        ({ socket } = await rt.joined(user.token));
    });
    after(() => rt.stop());

    test('are refused with the reason, logged, and their handler does not run', async () => {
        const long = 'x'.repeat(600);
        const cases = [
            { name: 'an array', event: 'prize_pool', args: [['2', '1', '10']], message: /object/ },
            { name: 'null', event: 'get_online_players', args: [null], message: /object/ },
            { name: 'a bare string', event: 'srever_time', args: ['{}'], message: /object/ },
            { name: 'no payload', event: 'get_online_players', args: [], message: /one payload/ },
            { name: 'two payloads', event: 'get_online_players', args: [{}, {}], message: /one payload/ },
            {
                name: 'a nested object',
                event: 'createTable',
                args: [{ token: user.token, no_of_players: { n: '2' }, room_fee: '20' }],
                message: /"no_of_players" must be text/,
            },
            {
                name: 'a number where text belongs',
                event: 'createTable',
                args: [{ token: user.token, no_of_players: 2, room_fee: '20' }],
                message: /"no_of_players" must be text/,
            },
            { name: 'a number as token', event: 'join', args: [{ token: 12345 }], message: /"token" must be text/ },
            { name: 'a boolean', event: 'prize_pool', args: [{ no_of_players: true, no_of_winners: '1', room_fee: '10' }], message: /must be text/ },
            {
                name: 'a missing key',
                event: 'createTable',
                args: [{ token: user.token, no_of_players: '2' }],
                message: /"room_fee" is missing/,
            },
            { name: 'an empty token', event: 'join', args: [{ token: '' }], message: /"token" is empty/ },
            { name: 'an oversized token', event: 'join', args: [{ token: 't'.repeat(257) }], message: /"token" is too long/ },
            {
                name: 'an oversized unknown field',
                event: 'get_online_players',
                args: [{ note: long }],
                message: /"note" is too long/,
            },
            {
                name: 'an unknown field that is not text',
                event: 'get_online_players',
                args: [{ note: [1] }],
                message: /"note" must be text/,
            },
            {
                name: 'too many fields',
                event: 'get_online_players',
                args: [Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`k${i}`, 'v']))],
                message: /too many fields/,
            },
            { name: 'a long field name', event: 'get_online_players', args: [{ ['k'.repeat(100)]: 'v' }], message: /name is too long/ },
            {
                name: 'a payload too large in all',
                event: 'get_online_players',
                args: [Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`k${i}`, 'v'.repeat(500)]))],
                message: /too large/,
            },
        ];
        const digits = ['+2', '-2', ' 2', '2 ', '2.0', '2e0', '0x2', '', '１', '1234567'];
        for (const text of digits) {
            cases.push({
                name: `players as ${JSON.stringify(text)}`,
                event: 'prize_pool',
                args: [{ no_of_players: text, no_of_winners: '1', room_fee: '10' }],
                message: /"no_of_players" must be a whole number/,
            });
        }
        const roomsBefore = rt.realtime.rooms.size;
        for (const c of cases) {
            const logged = rt.lines.length;
            const answer = await ask(socket, c.event, ...c.args);
            assert.equal(answer.status, 0, c.name);
            assert.match(answer.message, c.message, c.name);
            const line = rt.lines.slice(logged).join('\n');
            assert.match(line, new RegExp(`refused "${c.event}" from ${socket.id}`), c.name);
        }
        assert.equal(rt.realtime.rooms.size, roomsBefore);
        assert.equal((await ask(socket, 'srever_time', {})).status, 1, 'the connection is still served');
    });

    test('unknown events are refused and logged, registered or not', async () => {
        const outsider = await rt.connect();
        for (const s of [socket, outsider]) {
            const answer = await ask(s, 'no_such_event', {});
            assert.deepEqual(answer, { status: 0, message: 'Unknown event' });
            assert.ok(rt.lines.some((line) => line.includes(`refused "no_such_event" from ${s.id}`)));
        }
        // Without an acknowledgement the refusal is only logged.
        const logged = rt.lines.length;
        outsider.emit('joinTable', { room: '123456' });
        await ask(outsider, 'get_online_players', {});
        assert.match(rt.lines.slice(logged).join('\n'), /refused "joinTable"/);
    });

    test('an oversized frame closes that connection only', async () => {
        const big = await rt.connect();
        const gone = disconnected(big);
        big.emit('get_online_players', { note: 'x'.repeat(20 * 1024) });
        await gone;
        assert.equal(big.connected, false);
        assert.equal((await ask(socket, 'srever_time', {})).status, 1);
        const fresh = await rt.joined(user.token);
        assert.equal(fresh.answer.status, 1);
    });
});

describe('floods of bad session tokens', () => {
    let rt;
    before(async () => {
        rt = await startRealtime();
    });
    after(() => rt.stop());

    test('ten bad tokens within a minute end the connection; others are served meanwhile', async () => {
        const good = rt.addUser({ id: '2' });
        const flooder = await rt.connect();
        const flooderId = flooder.id;
        const gone = disconnected(flooder);
        for (let i = 1; i <= 9; i++) {
            assert.equal((await ask(flooder, 'join', { token: `guess-${i}` })).status, 0);
            assert.equal(flooder.connected, true, `still connected after ${i}`);
        }
        const last = await ask(flooder, 'join', { token: 'guess-10' });
        assert.equal(last.status, 0, 'the tenth is answered before the cut');
        assert.equal(await gone, 'io server disconnect');
        assert.ok(rt.lines.some((line) => line.includes(`disconnecting ${flooderId}`)));
        const { answer } = await rt.joined(good.token);
        assert.equal(answer.status, 1);
    });

    test('bad tokens spread over more than a minute do not end the connection', async () => {
        const socket = await rt.connect();
        for (let round = 0; round < 3; round++) {
            for (let i = 0; i < 9; i++) await ask(socket, 'join', { token: `slow-${round}-${i}` });
            rt.clock.advance(61 * 1000);
        }
        assert.equal(socket.connected, true);
        assert.equal((await ask(socket, 'join', { token: rt.addUser({ id: '3' }).token })).status, 1);
    });

    test('past a hundred bad tokens from one address, each further one ends its connection at once', async () => {
        rt.clock.advance(61 * 1000);
        for (let n = 0; n < 10; n++) {
            const socket = await rt.connect();
            const gone = disconnected(socket);
            for (let i = 0; i < 10; i++) await ask(socket, 'join', { token: `spread-${n}-${i}` });
            await gone;
        }
        const next = await rt.connect();
        const gone = disconnected(next);
        assert.equal((await ask(next, 'join', { token: 'one-more' })).status, 0);
        assert.equal(await gone, 'io server disconnect');
        // A good token from the same address is still served.
        const { answer } = await rt.joined(rt.addUser({ id: '4' }).token);
        assert.equal(answer.status, 1);
    });
});
