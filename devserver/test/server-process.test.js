'use strict';
// The game server as its own process, on its own clock: a crash right after the fees were taken, a
// player who goes silent, bots, and the options that reach both the API and the tables.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const { io } = require('socket.io-client');

const { openDatabase } = require('../lib/db');
const { call, get, kTakenUp, outputAfterTakeUp, signIn, sleep, startServer } = require('../testkit/helpers');
const { autoplay } = require('../testkit/autoplay');
const { ask, next } = require('../testkit/realtime');

// A signed-in player registered on the server's realtime port: { record, socket, token }.
async function player(server, mobile, sockets) {
    const record = await signIn(server, mobile);
    const socket = io(new URL(server.base).origin, { transports: ['websocket'], reconnection: false, forceNew: true });
    sockets.push(socket);
    await new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('connect_error', reject);
    });
    const joined = await ask(socket, 'join', { token: record.token });
    assert.equal(joined.status, 1, joined.message);
    return { record, socket, token: record.token, id: String(record.id) };
}

// Deposit and winnings of a player, as the API reports them, in paise.
async function wallet(server, token) {
    const answer = await call(server.base, 'auto-login', { token });
    assert.equal(answer.status, 1, answer.message);
    return { deposit: Math.round(Number(answer.data.main_wallet) * 100), winnings: Math.round(Number(answer.data.win_wallet) * 100) };
}

function joinPublic(p, fee) {
    return ask(p.socket, 'joinPublicTabel', { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: String(fee) });
}

// The same, with the seat and room taken in the answer's callback: the start and the first
// prompt may come in the same read as the answer, and a script must know its seat by then.
function sitPublic(p, fee) {
    return new Promise((resolve, reject) => {
        const fields = { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: String(fee) };
        p.socket.timeout(20000).emit('joinPublicTabel', fields, (err, answer) => {
            if (err) return reject(err);
            if (answer.status === 1) {
                p.seat = answer.position;
                p.room = answer.table.room;
            }
            resolve(answer);
        });
    });
}

async function waitFor(condition, what, ms = 10000) {
    for (let waited = 0; !condition(); waited += 10) {
        if (waited > ms) throw new Error(`no ${what} within ${ms} ms`);
        await sleep(10);
    }
}

describe('the server process', () => {
    test('killed right after the fees were taken, it takes the game up when it starts again on the same data', async () => {
        const fee = 50;
        const sockets = [];
        const first = await startServer({ args: ['--demo-balance', '100'] });
        let second = null;
        try {
            const players = [await player(first, '9310000001', sockets), await player(first, '9310000002', sockets)];
            const starts = players.map((p) => next(p.socket, 'startGame', 20000));
            assert.equal((await joinPublic(players[0], fee)).status, 1);
            assert.equal((await joinPublic(players[1], fee)).status, 1);
            const [start] = await Promise.all(starts);
            // A kill before the game's first write would refund the fees.
            await waitFor(() => /play: table \d+ \(\d+\) written, /.test(first.output()), 'the first write of the game', 60000);
            assert.equal(await first.stop('SIGKILL', { keep: true }), null);
            for (const socket of sockets) socket.disconnect();

            second = await startServer({ data: first.data, database: first.database });
            const takenUp = await outputAfterTakeUp(second);
            assert.match(takenUp, kTakenUp);
            assert.doesNotMatch(takenUp, /refunded/);
            for (const p of players) {
                assert.deepEqual(await wallet(second, p.token), { deposit: 10000 - fee * 100, winnings: 0 });
            }
            const again = await player(second, '9310000001', sockets);
            assert.equal((await ask(again.socket, 'join', { token: again.token })).joined, 1, 'the seat is kept');
            const back = await ask(again.socket, 'join_previous', {});
            assert.equal(back.status, 1, back.message);
            assert.equal(back.table.current_turn, start.position);
            assert.equal(back.current_turn_type, 'roll');
            assert.deepEqual(back.dices_rolled, []);
        } finally {
            for (const socket of sockets) socket.disconnect();
            if (second) await second.stop();
            else await first.stop();
        }
    });

    test('a silent player loses a life at each time out and leaves; the other is paid', async () => {
        const fee = 20;
        const sockets = [];
        // 16 times faster: a turn of 32 s runs out in 2 s, which the playing seat never needs
        // however busy the machine.
        const server = await startServer({ args: ['--demo-balance', '100', '--time-scale', '16', '--commission', '10'] });
        try {
            const silent = await player(server, '9320000001', sockets);
            const active = await player(server, '9320000002', sockets);
            const lives = [];
            active.socket.on('life_deduct', (e) => lives.push(e.position));
            const starts = [silent, active].map((p) => next(p.socket, 'startGame', 20000));
            // The script listens before the start: the first prompt follows "startGame" at once.
            const stop = autoplay(active, () => active.room);
            const left = next(silent.socket, 'playerLeft', 60000);
            const end = next(active.socket, 'end_game', 60000);
            const seated = await joinPublic(silent, fee);
            silent.seat = seated.position;
            assert.equal((await sitPublic(active, fee)).status, 1);
            const room = seated.table.room;
            await Promise.all(starts);
            assert.deepEqual(await left, { room, position: silent.seat }, 'the silent seat hears it is out');
            const ranks = await end;
            stop();
            assert.deepEqual(lives, [silent.seat, silent.seat, silent.seat]);
            assert.deepEqual(
                ranks.game_data.map((e) => [e.player_index, e.rank, e.amount]),
                [
                    [active.seat, 1, 36],
                    [silent.seat, 2, 0],
                ],
            );
            assert.deepEqual(await wallet(server, active.token), { deposit: 8000, winnings: 3600 });
            assert.deepEqual(await wallet(server, silent.token), { deposit: 8000, winnings: 0 });
        } finally {
            for (const socket of sockets) socket.disconnect();
            await server.stop();
        }
    });

    test('with --bots a lone player gets a bot, which plays a counter table to its end', async () => {
        const sockets = [];
        const server = await startServer({
            args: ['--bots', '--time-scale', '20', '--bot-wait-seconds', '15', '--counter-turns', '3', '--timer-mode-seconds', '42'],
        });
        try {
            const version = JSON.parse((await get(server.base, 'app_version')).text);
            assert.equal(version.data.timerModeSeconds, 42);
            const p = await player(server, '9330000001', sockets);
            const joinedBot = next(p.socket, 'playerJoin', 20000);
            const start = next(p.socket, 'startGame', 20000);
            const stop = autoplay(p, () => p.room);
            const end = next(p.socket, 'end_game', 30000);
            const seated = await ask(p.socket, 'joinCounterTable', {
                token: p.token,
                no_of_players: '2',
                no_of_winners: '1',
                room_fee: '10',
                IsTimerMode: 'False',
            });
            assert.equal(seated.status, 1, seated.message);
            p.seat = seated.position;
            p.room = seated.table.room;
            const bot = await joinedBot;
            assert.equal(bot.position, 2 - p.seat);
            assert.equal((await start).room, p.room);
            const ranks = await end;
            stop();
            assert.equal(ranks.game_data.length, 2);
            const botEntry = ranks.game_data.find((e) => e.player_index === bot.position);
            assert.notEqual(String(botEntry.numeric_id), p.id, 'the bot is the house');
            const mine = await wallet(server, p.token);
            const prize = ranks.game_data.find((e) => e.player_index === p.seat).amount;
            assert.deepEqual(mine, { deposit: 10000 - 1000, winnings: prize * 100 });
        } finally {
            for (const socket of sockets) socket.disconnect();
            await server.stop();
        }
    });

    test('SIGTERM mid-game: joins refused, the game written as it stood, transports cut, exit 0', async () => {
        const fee = 20;
        const sockets = [];
        const server = await startServer({ args: ['--demo-balance', '100'], printOtp: true });
        let stopped = false;
        try {
            const players = [await player(server, '9330000001', sockets), await player(server, '9330000002', sockets)];
            const late = await player(server, '9330000003', sockets);
            const starts = players.map((p) => next(p.socket, 'startGame', 20000));
            const seated = await joinPublic(players[0], fee);
            assert.equal((await joinPublic(players[1], fee)).status, 1);
            const [start] = await Promise.all(starts);
            const room = seated.table.room;
            const onTurn = start.position === seated.position ? players[0] : players[1];
            const rolled = await ask(onTurn.socket, 'dice_rolled', { room });
            assert.equal(rolled.status, 1, rolled.message);
            const told = await ask(onTurn.socket, 'join_previous', {});

            const reasons = players.map((p) => new Promise((resolve) => p.socket.once('disconnect', resolve)));
            // A join sent once the server has taken the signal is refused, or never answered
            // once the transport is cut; it never seats the player.
            const exit = server.stop('SIGTERM', { keep: true });
            await waitFor(() => server.output().includes('devserver stopping (SIGTERM)'), 'the stop line');
            const refused = ask(late.socket, 'joinPublicTabel', {
                token: late.token,
                no_of_players: '2',
                no_of_winners: '1',
                room_fee: String(fee),
            }).catch(() => null);
            assert.equal(await exit, 0, server.output());
            stopped = true;
            const lateAnswer = await refused;
            if (lateAnswer) assert.equal(lateAnswer.status, 0);
            // "io server disconnect" would keep the clients away from the next server.
            for (const reason of await Promise.all(reasons)) assert.equal(reason, 'transport close');

            const db = await openDatabase({ data: server.data, database: server.database.url });
            try {
                const { rows } = await db.query(
                    `SELECT state, game_state, dice_rolls, turn_deadline_ms::text AS deadline
                       FROM game_tables WHERE room = $1`,
                    [room],
                );
                assert.equal(rows.length, 1);
                assert.equal(rows[0].state, 'started', 'a stop is not the end of the game');
                assert.equal(Number(rows[0].dice_rolls), 1);
                const state = typeof rows[0].game_state === 'string' ? JSON.parse(rows[0].game_state) : rows[0].game_state;
                assert.equal(state.turn, told.table.current_turn);
                assert.deepEqual(state.pending, told.dices_rolled);
                assert.equal(state.phase, told.current_turn_type);
                assert.ok(Number(rows[0].deadline) > 0, 'the turn clock is written with the state');
                const late = await db.query('SELECT COUNT(*)::text AS n FROM game_tables WHERE room <> $1', [room]);
                assert.equal(late.rows[0].n, '0', 'no table was started after the signal');
            } finally {
                await db.close();
            }
        } finally {
            for (const socket of sockets) socket.disconnect();
            if (stopped) {
                await server.stop();
            } else {
                await server.stop('SIGKILL');
            }
        }
    });
});
