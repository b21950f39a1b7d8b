'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { startServer, signIn, sleep } = require('../testkit/helpers');
const { ask, connectClient, next } = require('../testkit/realtime');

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

    function connect() {
        return connectClient(origin, sockets);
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
        for (const until = Date.now() + 30000; Date.now() < until && !/refused "join" from/.test(server.output()); ) await sleep(10);
        assert.match(server.output(), /refused "join" from/);
        assert.doesNotMatch(server.output(), new RegExp(record.token));
    });

    test('two players sit at a public table, which takes their fees from the stored balances', async () => {
        const players = [];
        for (const mobile of ['9300000011', '9300000012']) {
            const record = await signIn(server, mobile);
            const socket = await connect();
            assert.equal((await ask(socket, 'join', { token: record.token })).status, 1);
            players.push({ record, socket });
        }
        const starts = players.map((p) => next(p.socket, 'startGame', 20000));
        const request = { no_of_players: '2', no_of_winners: '1', room_fee: '100' };
        const first = await ask(players[0].socket, 'joinPublicTabel', { token: players[0].record.token, ...request });
        assert.equal(first.status, 1, first.message);
        const second = await ask(players[1].socket, 'joinPublicTabel', { token: players[1].record.token, ...request });
        assert.equal(second.table.room, first.table.room);
        for (const start of await Promise.all(starts)) assert.equal(start.room, first.table.room);

        const again = await connect();
        assert.equal((await ask(again, 'join', { token: players[0].record.token })).joined, 1);
        // 20 rupees are left of the 120: a room of 100 cannot be opened any more.
        const room = await ask(again, 'createTable', { token: players[0].record.token, no_of_players: '2', room_fee: '100' });
        assert.equal(room.status, 0);
    });

    test('"join_previous" answers the player\'s table, waiting or started, to a new connection', async () => {
        const players = [];
        for (const mobile of ['9300000021', '9300000022']) {
            const record = await signIn(server, mobile);
            const socket = await connect();
            assert.equal((await ask(socket, 'join', { token: record.token })).status, 1);
            players.push({ record, socket });
        }
        const [first, second] = players;
        const nowhere = await ask(first.socket, 'join_previous', {});
        assert.equal(nowhere.status, 0);
        assert.equal(typeof nowhere.message, 'string');

        const request = { no_of_players: '2', no_of_winners: '1', room_fee: '100' };
        const seated = await ask(first.socket, 'joinPublicTabel', { token: first.record.token, ...request });
        assert.equal(seated.status, 1, seated.message);
        const waiting = await ask(first.socket, 'join_previous', {});
        assert.equal(waiting.status, 1, waiting.message);
        assert.equal(waiting.game_started, false);
        assert.equal(waiting.position, seated.position);
        assert.equal(waiting.table.room, seated.table.room);
        assert.ok(waiting.timerStart > 0 && waiting.timerStart <= 120, String(waiting.timerStart));
        assert.deepEqual(waiting.dices_rolled, []);

        const starts = players.map((p) => next(p.socket, 'startGame', 20000));
        const joined = await ask(second.socket, 'joinPublicTabel', { token: second.record.token, ...request });
        assert.equal(joined.table.room, seated.table.room);
        const [start] = await Promise.all(starts);

        // The first player's connection drops; a new one registers and comes back to the seat.
        first.socket.disconnect();
        const again = await connect();
        assert.equal((await ask(again, 'join', { token: first.record.token })).joined, 1);
        const back = await ask(again, 'join_previous', {});
        assert.equal(back.status, 1, back.message);
        assert.equal(back.game_started, true);
        assert.equal(back.game_started_at, start.game_started_at);
        assert.equal(back.position, seated.position);
        assert.equal(back.table.IsTimerMode, false);
        assert.equal(back.table.current_turn, start.position);
        assert.equal(back.current_turn_type, 'roll');
        assert.deepEqual(back.dices_rolled, []);
        assert.ok(Number.isInteger(back.turn_start_at) && back.turn_start_at > 0 && back.turn_start_at <= 30);
        for (const position of [seated.position, joined.position]) {
            assert.deepEqual(back.table.users[position].tokens, [-1, -1, -1, -1]);
            assert.equal(back.table.users[position].life, 3);
        }

        // The seat on turn rolls; the new connection hears what follows, and a second rejoin
        // shows the turn as it stands after the roll.
        const onTurn = start.position === seated.position ? again : second.socket;
        const heard = Promise.race([next(again, 'make_diceroll', 20000), next(again, 'make_move', 20000)]);
        const rolled = await ask(onTurn, 'dice_rolled', { room: seated.table.room });
        assert.equal(rolled.status, 1, rolled.message);
        await heard;
        const after = await ask(again, 'join_previous', {});
        // A six rolls again before any token moves; a one or a six may leave the yard, so a
        // one is to be moved; any other value moves nothing and the turn passes.
        const expected =
            rolled.dice === 6
                ? { turn: start.position, type: 'roll', dices: [6] }
                : rolled.dice === 1
                  ? { turn: start.position, type: 'move', dices: [1] }
                  : { turn: 2 - start.position, type: 'roll', dices: [] };
        assert.equal(after.table.current_turn, expected.turn, `after a ${rolled.dice}`);
        assert.equal(after.current_turn_type, expected.type, `after a ${rolled.dice}`);
        assert.deepEqual(after.dices_rolled, expected.dices, `after a ${rolled.dice}`);
        assert.equal(after.dice, expected.dices.length > 0 ? rolled.dice : 0);
    });
});

describe('heartbeat', () => {
    test('a connection that stops answering pings is closed after the timeout; one that answers stays', async () => {
        const WebSocket = require('ws');
        const server = await startServer({ args: ['--heartbeat-interval-ms', '250', '--heartbeat-timeout-ms', '1000'] });
        const url = `${new URL(server.base).origin.replace(/^http/, 'ws')}/socket.io/?EIO=4&transport=websocket`;
        // A bare engine.io connection: `answer` decides whether a ping ("2") gets its pong ("3").
        function open(answer) {
            const ws = new WebSocket(url);
            const state = { ws, handshake: null, pings: 0, closedAt: null };
            state.closed = new Promise((resolve) => ws.on('close', () => resolve((state.closedAt = Date.now()))));
            ws.on('message', (data) => {
                const text = data.toString();
                if (text[0] === '0') state.handshake = JSON.parse(text.slice(1));
                if (text === '2') {
                    state.pings++;
                    if (answer) ws.send('3');
                }
            });
            return state;
        }
        try {
            const silent = open(false);
            const answering = open(true);
            const openedAt = Date.now();
            await silent.closed;
            assert.equal(silent.handshake.pingInterval, 250);
            assert.equal(silent.handshake.pingTimeout, 1000);
            assert.ok(silent.pings >= 1, 'the silent connection was pinged');
            // Closed by the heartbeat, 1.25 s after its ping, not by anything much later.
            assert.ok(silent.closedAt - openedAt < 15000, `closed after ${silent.closedAt - openedAt} ms`);
            // The answering one stays open through more rounds than a silent one lasts.
            const pingsAtClose = answering.pings;
            for (const until = Date.now() + 30000; answering.pings < pingsAtClose + 6 && answering.closedAt === null; ) {
                assert.ok(Date.now() < until, `${answering.pings} pings answered`);
                await sleep(20);
            }
            assert.equal(answering.closedAt, null);
            answering.ws.close();
            await answering.closed;
        } finally {
            await server.stop();
        }
    });
});
