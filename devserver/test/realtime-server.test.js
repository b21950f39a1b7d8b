'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { io } = require('socket.io-client');

const { startServer, signIn, sleep } = require('../testkit/helpers');
const { ask } = require('../testkit/realtime');

describe('realtime on the running server', () => {
    let server;
    let origin;
    const sockets = [];
    before(async () => {
        server = await startServer({ args: ['--demo-balance', '120', '--commission', '20'] });
        origin = new URL(server.base).origin;
    });
    after(async () => {
        for (const socket of sockets) socket.disconnect();
        await server.stop();
    });

    async function connect() {
        const socket = io(origin, { transports: ['websocket'], reconnection: false, forceNew: true });
        sockets.push(socket);
        await new Promise((resolve, reject) => {
            socket.once('connect', resolve);
            socket.once('connect_error', reject);
        });
        return socket;
    }

    test('a signed-in player registers on the same port and is checked against the stored balance', async () => {
        const record = await signIn(server, '9300000001');
        const socket = await connect();
        const before = Date.now();
        const joined = await ask(socket, 'join', { token: record.token });
        assert.equal(joined.status, 1, joined.message);
        assert.equal(joined.joined, 0);
        assert.ok(Math.abs(Number(joined.server_time) - before) < 5000, joined.server_time);

        const pool = await ask(socket, 'prize_pool', { no_of_players: '2', no_of_winners: '1', room_fee: '100' });
        assert.deepEqual(pool.data.pool, [{ rank: 1, amount: 160 }], 'the command line sets the commission');

        const within = await ask(socket, 'createTable', { token: record.token, no_of_players: '2', room_fee: '100' });
        assert.equal(within.status, 1, within.message);
        const beyond = await ask(socket, 'createTable', { token: record.token, no_of_players: '2', room_fee: '150' });
        assert.equal(beyond.status, 0);

        const stranger = await connect();
        assert.equal((await ask(stranger, 'join', { token: 'forged' })).status, 0);
        // The log line travels on another pipe than the answer.
        for (let i = 0; i < 200 && !/refused "join" from/.test(server.output()); i++) await sleep(10);
        assert.match(server.output(), /refused "join" from/);
        assert.doesNotMatch(server.output(), new RegExp(record.token));
    });
});
