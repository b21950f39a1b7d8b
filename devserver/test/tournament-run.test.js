'use strict';
// A whole tournament on a server process with a time-scaled clock: made by the schedule, four
// players register over the API, the start forms two tables, the players are told "joined" 2
// and seated by "joinPublicTabel", the games play out over real sockets, and the settlement
// pays the ranking that the leaderboard answers.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { io } = require('socket.io-client');

const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const { autoplay } = require('../testkit/autoplay');
const { scratchPostgres } = require('../testkit/scratch');
const { call, freshDataDir, kTakenUp, outputAfterTakeUp, signIn, sleep, startServer } = require('../testkit/helpers');
const { ask, next } = require('../testkit/realtime');

async function until(what, check, ms = 30000) {
    const end = Date.now() + ms;
    for (;;) {
        const found = await check();
        if (found) return found;
        if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
        await sleep(100);
    }
}

async function connect(server, token, sockets) {
    const socket = io(new URL(server.base).origin, { transports: ['websocket'], reconnection: false, forceNew: true });
    sockets.push(socket);
    await new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('connect_error', reject);
    });
    return { socket, joined: await ask(socket, 'join', { token }) };
}

test('a scheduled tournament of four players runs from registration to settled', async () => {
    const data = freshDataDir();
    const schedule = path.join(data, 'schedule.json');
    fs.writeFileSync(
        schedule,
        JSON.stringify([
            {
                key: 'quick',
                name: 'Quick Cup',
                entryFee: 10,
                noOfPlayers: 2,
                prizeShares: [70, 30],
                maxPlayers: 4,
                firstStartInSeconds: 300,
                everySeconds: 86400,
                durationMinutes: 30,
            },
        ]),
    );
    const sockets = [];
    const server = await startServer({
        data,
        args: ['--time-scale', '30', '--tournament-schedule', schedule, '--table-wait-seconds', '900', '--demo-balance', '100'],
    });
    try {
        const players = [];
        for (let i = 0; i < 4; i++) {
            const record = await signIn(server, `93500000${10 + i}`);
            await call(server.base, 'complete-profile', { token: record.token, username: `cup_${i}` });
            players.push({ token: record.token, id: String(record.id), name: `Player ${record.id}` });
        }
        const list = await call(server.base, 'tournaments', { token: players[0].token });
        const cup = list.data.tournaments.find((t) => t.name === 'Quick Cup');
        assert.ok(cup, 'the schedule made the tournament');
        assert.ok(cup.startsAt > 0 && cup.registerTill > 0);
        for (const p of players) {
            const joined = await call(server.base, 'tournaments/join', { token: p.token, id: cup.id });
            assert.equal(joined.status, 1, joined.message);
            p.connection = await connect(server, p.token, sockets);
            p.socket = p.connection.socket;
            assert.equal(p.connection.joined.joined, 0, 'no table before the start');
        }

        await until('the start', async () => {
            const now = await call(server.base, 'tournaments', { token: players[0].token });
            return now.data.tournaments.find((t) => t.id === cup.id && t.startsAt === 0);
        });
        // The list counts down on the clock; the tables are dealt by the start just after.
        for (const p of players) {
            await until('a tournament table for every player', async () => (await ask(p.socket, 'join', { token: p.token })).joined === 2);
        }
        const ends = players.map((p) => next(p.socket, 'end_game', 120000));
        const starts = players.map((p) => next(p.socket, 'startGame', 20000));
        const stops = players.map((p) => autoplay(p, () => p.room));
        for (const [i, p] of players.entries()) {
            // Two take the seat from the details screen, with table fields left from some
            // earlier table (the tournament decides the table); two from the menu, which
            // rejoins the table "joined" named.
            const seated =
                i < 2
                    ? await ask(p.socket, 'joinPublicTabel', { token: p.token, no_of_players: '4', no_of_winners: '1', room_fee: '0' })
                    : await ask(p.socket, 'join_previous', {});
            assert.equal(seated.status, 1, seated.message);
            assert.equal(seated.table.no_of_players, 2);
            p.seat = seated.position;
            p.room = seated.table.room;
        }
        assert.equal(new Set(players.map((p) => p.room)).size, 2, 'two tables of two');
        await Promise.all(starts);
        const results = await Promise.all(ends);
        for (const stop of stops) stop();
        for (const result of results) assert.ok(result.game_data.every((entry) => entry.amount === 0), 'no table prizes');

        const details = await until('the settlement', async () => {
            const answer = await call(server.base, `tournaments/${cup.id}`, { token: players[0].token });
            return answer.data.tournament && answer.data.tournament.status === 'settled' && answer.data.tournament;
        });
        // Four fees of 10 less 10 %: 36, split 26 / 10.
        assert.deepEqual(details.prize, [
            { rank: '1', amount: '26' },
            { rank: '2', amount: '10' },
        ]);
        const board = await call(server.base, `tournaments/${cup.id}/leaderboard`, { token: players[0].token });
        assert.equal(board.status, 1);
        assert.deepEqual(board.data.leaderboard.map((row) => row.score), ['100', '100', '0', '0']);
        const winners = await call(server.base, `tournaments/${cup.id}/winners`, { token: players[0].token });
        assert.deepEqual(
            winners.data.winners.map((w) => [w.rank, w.name, w.amount]),
            board.data.leaderboard.slice(0, 2).map((row, i) => [row.rank, row.name, ['26', '10'][i]]),
        );
        const tableWinners = results.flatMap((result) => result.game_data.filter((e) => e.rank === 1).map((e) => String(e.numeric_id)));
        assert.equal(new Set(tableWinners).size, 2);
        for (const p of players) {
            const record = (await call(server.base, 'auto-login', { token: p.token })).data;
            const place = board.data.leaderboard.findIndex((row) => row.name === record.name || row.name === record.username);
            const prize = place === 0 ? '26.00' : place === 1 ? '10.00' : '0.00';
            assert.deepEqual([record.main_wallet, record.win_wallet], ['90.00', prize], `player ${p.id}`);
            assert.equal(tableWinners.includes(p.id), place < 2, 'the table winners take the prizes');
            const mine = await call(server.base, `tournaments/${cup.id}/leaderboard`, { token: p.token });
            assert.equal(mine.data.myScore, place < 2 ? 100 : 0);
        }
        const daily = await call(server.base, 'leaderboard/daily', { token: players[0].token });
        assert.equal(daily.data.length, 4);
        for (const row of daily.data) assert.deepEqual([row.games_played, row.win_amount], ['1', '0'], 'no table prizes');
        assert.equal(daily.data.filter((row) => row.games_won === '1').length, 2);
        const after = await call(server.base, 'tournaments', { token: players[0].token });
        const nextCup = after.data.tournaments.find((t) => t.name === 'Quick Cup');
        assert.ok(nextCup && nextCup.id !== cup.id && nextCup.startsAt > 0, 'the schedule made the next one');
    } finally {
        for (const socket of sockets) socket.disconnect();
        await server.stop();
    }
});

test('a restart mid-tournament resumes the running table, reopens the waiting one and settles once', async () => {
    const data = freshDataDir();
    const schedule = path.join(data, 'schedule.json');
    fs.writeFileSync(
        schedule,
        JSON.stringify([
            { key: 'late', name: 'Late Cup', entryFee: 10, noOfPlayers: 2, prizeShares: [100], maxPlayers: 4, firstStartInSeconds: 300, everySeconds: 86400 },
        ]),
    );
    const args = ['--time-scale', '30', '--tournament-schedule', schedule, '--table-wait-seconds', '900', '--demo-balance', '100'];
    const sockets = [];
    const first = await startServer({ data, args });
    let second = null;
    try {
        const players = [];
        for (let i = 0; i < 4; i++) {
            const record = await signIn(first, `93600000${10 + i}`);
            players.push({ token: record.token, id: String(record.id) });
        }
        const cup = (await call(first.base, 'tournaments', { token: players[0].token })).data.tournaments[0];
        for (const p of players) assert.equal((await call(first.base, 'tournaments/join', { token: p.token, id: cup.id })).status, 1);
        await until('the start', async () => {
            const now = await call(first.base, 'tournaments', { token: players[0].token });
            return now.data.tournaments.find((t) => t.id === cup.id && t.startsAt === 0);
        });
        // Entries are dealt round the tables in registration order: 0 and 2 sit together.
        const early = [players[0], players[2]];
        for (const p of early) p.socket = (await connect(first, p.token, sockets)).socket;
        // The list counts down on the clock; the tables are dealt by the start just after.
        for (const p of early) {
            await until('a tournament table for the early players', async () => (await ask(p.socket, 'join', { token: p.token })).joined === 2);
        }
        const starts = early.map((p) => next(p.socket, 'startGame', 20000));
        // The tournament's table screen sends the lobby's leftover table fields with the id.
        for (const [i, p] of early.entries()) {
            const fields = { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: '10' };
            if (i === 0) fields.tournament_id = cup.id;
            const seated = await ask(p.socket, 'joinPublicTabel', fields);
            assert.equal(seated.status, 1, seated.message);
        }
        // A player with no table in the tournament is refused, not taken to a cash table.
        const outsider = await signIn(first, '9360000099');
        const { socket: outsiderSocket } = await connect(first, outsider.token, sockets);
        const refused = await ask(outsiderSocket, 'joinPublicTabel', {
            token: outsider.token,
            no_of_players: '2',
            no_of_winners: '1',
            room_fee: '10',
            tournament_id: cup.id,
        });
        assert.equal(refused.status, 0);
        assert.match(refused.message, /no table to join in this tournament/);
        assert.equal((await ask(outsiderSocket, 'join', { token: outsider.token })).joined, 0);
        await Promise.all(starts);
        await sleep(300);
        assert.equal(await first.stop('SIGTERM', { keep: true }), 0);
        for (const socket of sockets.splice(0)) socket.disconnect();

        second = await startServer({ data, database: first.database, args });
        assert.match(await outputAfterTakeUp(second), kTakenUp);
        const ends = [];
        const stops = [];
        for (const p of players) {
            const { socket, joined } = await connect(second, p.token, sockets);
            p.socket = socket;
            assert.equal(joined.joined, 2, `player ${p.id} is expected at a tournament table`);
            ends.push(next(socket, 'end_game', 120000));
            stops.push(autoplay(p, () => p.room));
            const back = await ask(socket, 'join_previous', {});
            assert.equal(back.status, 1, back.message);
            p.seat = back.position;
            p.room = back.table.room;
        }
        await Promise.all(ends);
        for (const stop of stops) stop();
        const details = await until('the settlement', async () => {
            const answer = await call(second.base, `tournaments/${cup.id}`, { token: players[0].token });
            return answer.data.tournament && answer.data.tournament.status === 'settled' && answer.data.tournament;
        });
        assert.deepEqual(details.prize, [{ rank: '1', amount: '36' }]);
        const winners = await call(second.base, `tournaments/${cup.id}/winners`, { token: players[1].token });
        assert.equal(winners.data.winners.length, 1);
        let paid = 0;
        for (const p of players) {
            const record = (await call(second.base, 'auto-login', { token: p.token })).data;
            assert.equal(record.main_wallet, '90.00');
            paid += Number(record.win_wallet);
        }
        assert.equal(paid, 36, 'the one prize, paid once');
    } finally {
        for (const socket of sockets) socket.disconnect();
        if (second) await second.stop();
        else await first.stop();
    }
});

test('the admin command makes a tournament that the server then lists', async () => {
    const run = promisify(execFile);
    const tool = path.join(__dirname, '..', 'tools', 'tournament.js');
    const data = freshDataDir();
    const scratch = process.env.VEXO_TEST_DATABASE ? await scratchPostgres(process.env.VEXO_TEST_DATABASE, 'vexo_test') : null;
    const where = ['--data', data, ...(scratch ? ['--database', scratch.url] : [])];
    await assert.rejects(run(process.execPath, [tool, 'create', ...where, '--name', 'No Start']), (err) => err.code === 2);
    const made = await run(process.execPath, [
        tool,
        'create',
        ...where,
        '--name',
        'Admin Cup',
        '--starts-in-seconds',
        '3600',
        '--entry-fee',
        '25',
        '--prize-shares',
        '70,30',
    ]);
    const id = /^tournament (\d+) starts at /.exec(made.stdout)[1];
    const server = await startServer({
        data,
        database: { args: scratch ? ['--database', scratch.url] : [], drop: async () => {} },
    });
    try {
        const p = await signIn(server, '9370000001');
        const listed = (await call(server.base, 'tournaments', { token: p.token })).data.tournaments;
        const cup = listed.find((t) => t.id === id);
        assert.deepEqual([cup.name, cup.entryFee, cup.noOfWinners], ['Admin Cup', 25, 2]);
    } finally {
        await server.stop();
        if (scratch) await scratch.drop();
    }
});
