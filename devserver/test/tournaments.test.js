'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const accounts = require('../lib/db/accounts');
const ledger = require('../lib/db/ledger');
const store = require('../lib/db/tournaments');
const { assertLedgerMatchesBalances, fundedUser } = require('../testkit/accounts');
const { call, get, post, startInProcess } = require('../testkit/helpers');

const kHour = 3600 * 1000;

// A user with a session on the server's clock: { id, token }.
async function signedUser(server, { depositPaise = 10000, winningsPaise = 0, name = '' } = {}) {
    const user = await fundedUser(server.db, { depositPaise, winningsPaise });
    if (name) await server.db.query('UPDATE users SET name = $2 WHERE id = $1', [user.id, name]);
    const token = await server.db.transaction((tx) => accounts.openSession(tx, user.id, server.clock.now()));
    return { id: String(user.id), token };
}

function settings(server, overrides = {}) {
    const startsAtMs = server.clock.now() + kHour;
    return {
        name: 'Evening Cup',
        entryFee: 20,
        noOfPlayers: 4,
        prizeShares: [60, 40],
        maxPlayers: 100,
        minPlayers: 3,
        startsAtMs,
        registerTillMs: startsAtMs - 60 * 1000,
        durationMs: 90 * 60 * 1000,
        ...overrides,
    };
}

const make = (server, overrides) => store.createTournament(server.db, settings(server, overrides), 10);

async function moneyOfTournament(db, id) {
    const { rows } = await db.query(
        `SELECT reason, sum(amount_paise)::bigint AS paise FROM ledger WHERE ref = $1 GROUP BY reason`,
        [store.refOf(id)],
    );
    return Object.fromEntries(rows.map((row) => [row.reason, Number(row.paise)]));
}

describe('tournament store', () => {
    test('entries are dealt to as few tables as the size allows, as even as can be', () => {
        const cases = [
            { count: 4, size: 4, expected: [4] },
            { count: 5, size: 4, expected: [3, 2] },
            { count: 9, size: 4, expected: [3, 3, 3] },
            { count: 8, size: 2, expected: [2, 2, 2, 2] },
            { count: 7, size: 3, expected: [3, 2, 2] },
            { count: 3, size: 2, expected: [3] },
            { count: 5, size: 2, expected: [3, 2] },
            { count: 2, size: 4, expected: [2] },
        ];
        for (const c of cases) assert.deepEqual(store.tableSizes(c.count, c.size), c.expected, `${c.count} at ${c.size}`);
    });

    test('calendar periods run in India Standard Time, weeks from Monday', () => {
        // 2026-01-07 is a Wednesday; 20:00 UTC is already the 8th at 01:30 in India.
        const now = Date.UTC(2026, 0, 7, 20, 0);
        const offset = 5.5 * kHour;
        const cases = [
            { period: 'daily', from: Date.UTC(2026, 0, 8) - offset, to: Date.UTC(2026, 0, 9) - offset },
            { period: 'weekly', from: Date.UTC(2026, 0, 5) - offset, to: Date.UTC(2026, 0, 12) - offset },
            { period: 'monthly', from: Date.UTC(2026, 0, 1) - offset, to: Date.UTC(2026, 1, 1) - offset },
        ];
        for (const c of cases) {
            assert.deepEqual(store.periodBounds(c.period, now), { fromMs: c.from, toMs: c.to }, c.period);
        }
    });

    test('settings that cannot make a tournament are refused', () => {
        const base = settings({ clock: { now: () => 0 } });
        const cases = [
            { name: 'shares not adding to 100', change: { prizeShares: [50, 30] } },
            { name: 'no more players than paid places', change: { minPlayers: 2 } },
            { name: 'five at a table', change: { noOfPlayers: 5 } },
            { name: 'deadline after the start', change: { registerTillMs: base.startsAtMs + 1 } },
            { name: 'no fee', change: { entryFee: 0 } },
        ];
        assert.equal(store.settingsProblem(base), null);
        for (const c of cases) assert.notEqual(store.settingsProblem({ ...base, ...c.change }), null, c.name);
    });
});

describe('tournament paths', () => {
    let server;
    before(async () => {
        server = await startInProcess();
    });
    after(() => server.stop());

    test('list, details, registration and its money', async () => {
        const id = await make(server);
        const a = await signedUser(server, { depositPaise: 5000 });
        const before = await call(server.base, 'tournaments', { token: a.token });
        assert.equal(before.status, 1);
        const listed = before.data.tournaments.find((t) => t.id === id);
        const startsAt = server.clock.now() + kHour;
        assert.deepEqual(listed, {
            id,
            name: 'Evening Cup',
            entryFee: 20,
            noOfWinners: 2,
            noOfPlayers: 4,
            duration: 90 * 60 * 1000,
            // 100 players of 20 less 10 %: a pool of 1800, 60 % to the first.
            winUpto: 1080,
            startsAt,
            registerTill: startsAt - 60 * 1000,
            waitPoints: 0,
            waitTime: 0,
            joinedCount: 0,
            maxPlayers: 100,
        });

        const joined = await call(server.base, 'tournaments/join', { token: a.token, id });
        assert.deepEqual(joined, { status: 1, message: 'You have joined the tournament.', data: {} });
        assert.deepEqual(await ledger.balances(server.db, a.id), { depositPaise: 3000, winningsPaise: 0 });
        const again = await call(server.base, 'tournaments/join', { token: a.token, id });
        assert.deepEqual([again.status, again.message], [0, 'You have already joined this tournament.']);
        assert.deepEqual(await ledger.balances(server.db, a.id), { depositPaise: 3000, winningsPaise: 0 }, 'charged once');

        const after = (await call(server.base, 'tournaments', { token: a.token })).data.tournaments.find((t) => t.id === id);
        assert.deepEqual([after.registerTill, after.joinedCount], [0, 1]);

        const details = await call(server.base, `tournaments/${id}`, { token: a.token });
        assert.equal(details.status, 1);
        assert.deepEqual(details.data.tournament, {
            _id: id,
            name: 'Evening Cup',
            noOfPlayers: 4,
            noOfWinners: 2,
            entryFee: 20,
            waitTime: 0,
            waitPoints: 0,
            winUpto: 1080,
            duration: 90 * 60 * 1000,
            // One registration of 20 less 10 %.
            prizePool: 18,
            startAt: startsAt,
            isJoined: true,
            registerTill: 0,
            prize: [
                { rank: '1', amount: '11' },
                { rank: '2', amount: '7' },
            ],
            status: 'upcoming',
            joinedCount: 1,
            maxPlayers: 100,
        });
        assert.deepEqual(Object.keys(JSON.parse((await post(server.base, `tournaments/${id}`, { token: a.token })).text)), [
            'status',
            'message',
            'data',
        ]);
        await assertLedgerMatchesBalances(server.db);
    });

    test('registration refusals: short deposit, full, closed, no such tournament', async () => {
        const id = await make(server, { maxPlayers: 3, minPlayers: 3 });
        // Winnings do not pay an entry fee.
        const poor = await signedUser(server, { depositPaise: 1999, winningsPaise: 100000 });
        const short = await call(server.base, 'tournaments/join', { token: poor.token, id });
        assert.deepEqual([short.status, short.message], [0, 'Not enough amount in main wallet to join the tournament.']);
        const cases = [];
        for (let i = 0; i < 3; i++) {
            const u = await signedUser(server);
            assert.equal((await call(server.base, 'tournaments/join', { token: u.token, id })).status, 1);
        }
        const late = await signedUser(server);
        cases.push({ name: 'full', who: late, id, expected: 'This tournament is full.' });
        cases.push({ name: 'unknown id', who: late, id: '987654', expected: 'No such tournament.' });
        cases.push({ name: 'id not a number', who: late, id: '1; DROP', expected: 'No such tournament.' });
        cases.push({ name: 'no id', who: late, id: undefined, expected: 'No such tournament.' });
        for (const c of cases) {
            const fields = { token: c.who.token, ...(c.id === undefined ? {} : { id: c.id }) };
            const answer = await call(server.base, 'tournaments/join', fields);
            assert.deepEqual([answer.status, answer.message], [0, c.expected], c.name);
        }
        assert.deepEqual(await ledger.balances(server.db, poor.id), { depositPaise: 1999, winningsPaise: 100000 });

        const closing = await make(server, { startsAtMs: server.clock.now() + 2 * kHour, registerTillMs: server.clock.now() + kHour });
        const early = await signedUser(server);
        assert.equal((await call(server.base, 'tournaments/join', { token: early.token, id: closing })).status, 1);
        server.clock.advance(kHour);
        const closed = await call(server.base, 'tournaments/join', { token: late.token, id: closing });
        assert.deepEqual([closed.status, closed.message], [0, 'Registration for this tournament is closed.']);
        const list = (await call(server.base, 'tournaments', { token: late.token })).data.tournaments;
        assert.equal(list.find((t) => t.id === closing).registerTill, -1, 'over for one not registered');
        const mine = (await call(server.base, 'tournaments', { token: early.token })).data.tournaments;
        assert.equal(mine.find((t) => t.id === closing).registerTill, 0, 'registered stays 0');
    });

    test('every path: status 3 for a bad session, 405 for a GET', async () => {
        const id = await make(server);
        const paths = [
            'tournaments',
            'tournaments/join',
            'tournaments/history',
            `tournaments/${id}`,
            `tournaments/${id}/winners`,
            `tournaments/${id}/leaderboard`,
            'leaderboard/daily',
            'leaderboard/weekly',
            'leaderboard/monthly',
        ];
        for (const path of paths) {
            for (const fields of [{}, { token: 'not-a-session', id }]) {
                const answer = await call(server.base, path, fields);
                assert.equal(answer.status, 3, `${path} ${JSON.stringify(fields)}`);
            }
            assert.equal((await get(server.base, path)).http, 405, path);
        }
    });

    test('a cancelled tournament refunds every fee and leaves the list', async () => {
        const id = await make(server, { minPlayers: 3 });
        const users = [await signedUser(server), await signedUser(server)];
        for (const u of users) assert.equal((await call(server.base, 'tournaments/join', { token: u.token, id })).status, 1);
        server.clock.advance(kHour);
        await server.tournaments.step();
        for (const u of users) assert.deepEqual(await ledger.balances(server.db, u.id), { depositPaise: 10000, winningsPaise: 0 });
        assert.deepEqual(await moneyOfTournament(server.db, id), { tournament_fee: -4000, tournament_refund: 4000 });
        const details = await call(server.base, `tournaments/${id}`, { token: users[0].token });
        assert.equal(details.status, 0);
        const list = (await call(server.base, 'tournaments', { token: users[0].token })).data.tournaments;
        assert.equal(list.find((t) => t.id === id), undefined);
        await server.tournaments.step();
        assert.deepEqual(await moneyOfTournament(server.db, id), { tournament_fee: -4000, tournament_refund: 4000 }, 'once');
        await assertLedgerMatchesBalances(server.db);
    });

    test('settlement pays the ranking once, fees = prizes + commission', async () => {
        const id = await make(server, { prizeShares: [50, 30, 20], minPlayers: 4 });
        const users = [];
        for (let i = 0; i < 5; i++) {
            const u = await signedUser(server, { name: `Racer ${i}` });
            assert.equal((await call(server.base, 'tournaments/join', { token: u.token, id })).status, 1);
            users.push(u);
        }
        // As the tables would leave it: scores, one tie broken by who finished first.
        const scores = [100, 300, 0, 100, 200];
        for (const [i, u] of users.entries()) {
            await server.db.query(
                'UPDATE tournament_entries SET score = $3, scored_at_ms = $4 WHERE tournament_id = $1 AND user_id = $2',
                [id, u.id, scores[i], 1000 - i],
            );
        }
        await server.db.query(`UPDATE tournaments SET status = 'completed' WHERE id = $1`, [id]);
        const commissionId = server.tables.commission.id;
        const settled = await Promise.all([
            store.settle(server.db, id, commissionId, server.clock.now()),
            store.settle(server.db, id, commissionId, server.clock.now()),
        ]);
        assert.equal(settled.filter(Boolean).length, 1, 'one settlement pays');
        // 5 x 20 less 10 %: 90, split 45 / 27 / 18.
        const expected = [
            [users[1], 4500],
            [users[4], 2700],
            [users[3], 1800],
        ];
        for (const [u, prize] of expected) {
            assert.deepEqual(await ledger.balances(server.db, u.id), { depositPaise: 8000, winningsPaise: prize });
        }
        assert.deepEqual(await ledger.balances(server.db, users[0].id), { depositPaise: 8000, winningsPaise: 0 });
        const money = await moneyOfTournament(server.db, id);
        assert.deepEqual(money, { tournament_fee: -10000, tournament_prize: 9000, commission: 1000 });

        const winners = await call(server.base, `tournaments/${id}/winners`, { token: users[0].token });
        assert.deepEqual(winners.data.winners, [
            { rank: '1', name: 'Racer 1', amount: '45' },
            { rank: '2', name: 'Racer 4', amount: '27' },
            { rank: '3', name: 'Racer 3', amount: '18' },
        ]);
        const board = await call(server.base, `tournaments/${id}/leaderboard`, { token: users[3].token });
        assert.deepEqual(board.data, {
            leaderboard: [
                { rank: '1', name: 'Racer 1', score: '300' },
                { rank: '2', name: 'Racer 4', score: '200' },
                { rank: '3', name: 'Racer 3', score: '100' },
                { rank: '4', name: 'Racer 0', score: '100' },
                { rank: '5', name: 'Racer 2', score: '0' },
            ],
            isNext: false,
            myScore: 100,
        });
        const details = await call(server.base, `tournaments/${id}`, { token: users[0].token });
        assert.equal(details.data.tournament.status, 'settled');
        await assertLedgerMatchesBalances(server.db);
    });

    test('winners of a tournament not yet settled are refused', async () => {
        const id = await make(server);
        const u = await signedUser(server);
        const answer = await call(server.base, `tournaments/${id}/winners`, { token: u.token });
        assert.deepEqual([answer.status, answer.message], [0, 'The winners are known once the tournament is settled.']);
    });

    test('history and a tournament leaderboard page as the client asks', async () => {
        const u = await signedUser(server);
        const ids = [];
        for (let i = 0; i < 12; i++) {
            const id = await make(server, { name: `Old Cup ${i}`, startsAtMs: Date.UTC(2025, 5, 1 + i), registerTillMs: Date.UTC(2025, 5, 1 + i) });
            await server.db.query(`UPDATE tournaments SET status = 'settled' WHERE id = $1`, [id]);
            ids.push(id);
        }
        const first = await call(server.base, 'tournaments/history', { token: u.token });
        assert.equal(first.status, 1);
        assert.equal(first.data.isNext, true);
        assert.equal(first.data.tournaments.length, 10);
        assert.deepEqual(Object.keys(first.data.tournaments[0]).sort(), [
            'duration',
            'entryFee',
            'id',
            'name',
            'noOfPlayers',
            'noOfWinners',
            'startAt',
            'winUpto',
        ]);
        const second = await call(server.base, 'tournaments/history', { token: u.token, pageNo: '1' });
        assert.equal(second.data.isNext, false);
        const seen = [...first.data.tournaments, ...second.data.tournaments].map((t) => t.id);
        assert.deepEqual(seen.filter((id) => ids.includes(id)), [...ids].reverse(), 'latest first, each once');
        for (const bad of ['-1', 'x', '1.5', '9999999', '']) {
            const answer = await call(server.base, 'tournaments/history', { token: u.token, pageNo: bad });
            assert.equal(answer.status, 0, `pageNo ${JSON.stringify(bad)}`);
        }

        const id = await make(server, { maxPlayers: 100 });
        const entrants = [];
        for (let i = 0; i < 25; i++) {
            const p = await signedUser(server, { name: `Seed ${String(i).padStart(2, '0')}` });
            assert.equal((await call(server.base, 'tournaments/join', { token: p.token, id })).status, 1);
            entrants.push(p);
        }
        const page0 = await call(server.base, `tournaments/${id}/leaderboard`, { token: entrants[24].token });
        assert.equal(page0.data.leaderboard.length, 20);
        assert.equal(page0.data.isNext, true);
        assert.deepEqual(page0.data.leaderboard[0], { rank: '1', name: 'Seed 00', score: '0' });
        const page1 = await call(server.base, `tournaments/${id}/leaderboard`, { token: u.token, pageNo: '1' });
        assert.deepEqual(page1.data.leaderboard.map((row) => row.rank), ['21', '22', '23', '24', '25']);
        assert.equal(page1.data.isNext, false);
        assert.equal(page1.data.myScore, 0, 'not registered: 0');
    });

    test('calendar leaderboards: the top ten of the period by winnings over finished games', async () => {
        const now = server.clock.now();
        const { fromMs } = store.periodBounds('daily', now);
        const players = [];
        for (let i = 0; i < 12; i++) {
            const p = await signedUser(server);
            await server.db.query('UPDATE users SET username = $2 WHERE id = $1', [p.id, `racer_${i}`]);
            players.push(p);
        }
        // One finished two-seat table per pair of players: place 1 wins the prize.
        async function game(winner, loser, finishedAt, prizePaise) {
            const { rows } = await server.db.query(
                `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms, finished_at_ms)
                 VALUES ('1234567', 'public', 1000, 2, 1, 'finished', $1, $1) RETURNING id::text AS id`,
                [finishedAt],
            );
            const tableId = rows[0].id;
            await server.db.query(
                `INSERT INTO table_seats (table_id, seat, user_id, place, prize_paise) VALUES ($1, 0, $2, 1, $4), ($1, 2, $3, 2, 0)`,
                [tableId, winner.id, loser.id, prizePaise],
            );
            await server.db.transaction((tx) =>
                ledger.credit(tx, { userId: winner.id, balance: 'winnings', amountPaise: prizePaise, reason: 'table_prize', ref: tableId }),
            );
        }
        for (let i = 0; i < 11; i++) await game(players[i], players[11], fromMs + 1000 + i, (i + 1) * 100);
        // Yesterday's game counts for the month only.
        await game(players[11], players[0], fromMs - 1000, 100000);
        const daily = await call(server.base, 'leaderboard/daily', { token: players[0].token });
        assert.equal(daily.status, 1);
        assert.equal(daily.data.length, 10);
        assert.deepEqual(daily.data[0], {
            username: 'racer_10',
            win_amount: '11',
            games_won: '1',
            games_lost: '0',
            games_played: '1',
        });
        assert.deepEqual(
            daily.data.map((row) => row.username),
            Array.from({ length: 10 }, (_, k) => `racer_${10 - k}`),
            'by winnings, the loser of every game out of the ten',
        );
        // Yesterday's game counts where its period reaches back to it.
        const yesterday = fromMs - 1000;
        for (const period of ['weekly', 'monthly']) {
            const answer = await call(server.base, `leaderboard/${period}`, { token: players[0].token });
            const reaches = store.periodBounds(period, now).fromMs <= yesterday;
            const top = answer.data[0];
            if (reaches) {
                assert.deepEqual(top, { username: 'racer_11', win_amount: '1000', games_won: '1', games_lost: '11', games_played: '12' }, period);
            } else {
                assert.deepEqual(answer.data.map((row) => row.username), daily.data.map((row) => row.username), period);
            }
        }
        // The ranking asked again follows a game finished since and a name changed since.
        await game(players[0], players[1], fromMs + 5000, 5000);
        await server.db.query('UPDATE users SET username = $2 WHERE id = $1', [players[10].id, 'renamed_10']);
        const again = await call(server.base, 'leaderboard/daily', { token: players[0].token });
        assert.deepEqual(again.data[0], { username: 'racer_0', win_amount: '51', games_won: '2', games_lost: '0', games_played: '2' });
        assert.equal(again.data[1].username, 'renamed_10');
    });
});

describe('tournament schedule and tables', () => {
    test('schedule rows that cannot repeat are refused', () => {
        const { readSchedule } = require('../lib/game/tournaments');
        const fs = require('node:fs');
        const os = require('node:os');
        const path = require('node:path');
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-schedule-'));
        try {
            const good = { name: 'Cup', entryFee: 10, noOfPlayers: 4, prizeShares: [100], maxPlayers: 8, everySeconds: 3600 };
            const cases = [
                { name: 'not an array', rows: { ...good }, error: /JSON array/ },
                { name: 'too often', rows: [{ ...good, everySeconds: 5, firstStartInSeconds: 60 }], error: /everySeconds/ },
                { name: 'no first start', rows: [good], error: /firstStart/ },
                { name: 'both first starts', rows: [{ ...good, firstStartInSeconds: 1, firstStartAt: '2026-01-01T00:00:00Z' }], error: /firstStart/ },
            ];
            for (const c of cases) {
                const file = path.join(dir, 'rows.json');
                fs.writeFileSync(file, JSON.stringify(c.rows));
                assert.throws(() => readSchedule(file), c.error, c.name);
            }
            const file = path.join(dir, 'rows.json');
            fs.writeFileSync(file, JSON.stringify([{ ...good, firstStartInSeconds: 60 }]));
            assert.deepEqual(readSchedule(file).map((row) => row.key), ['Cup'], 'the key defaults to the name');
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test('the schedule the game ships with reads, and each row makes a tournament that can pay', () => {
        const { readSchedule } = require('../lib/game/tournaments');
        const path = require('node:path');
        const rows = readSchedule(path.join(__dirname, '..', 'config', 'tournaments.json'));
        assert.ok(rows.length > 0);
        assert.equal(new Set(rows.map((row) => row.key)).size, rows.length, 'keys are unique');
        for (const row of rows) {
            assert.ok(Number.isInteger(row.entryFee) && row.entryFee > 0, row.key);
            assert.ok([2, 3, 4].includes(row.noOfPlayers), row.key);
            assert.equal(row.prizeShares.reduce((sum, share) => sum + share, 0), 100, row.key);
            assert.ok(row.prizeShares.length < row.noOfPlayers, `${row.key}: fewer paid places than seats`);
            assert.ok(row.maxPlayers >= row.noOfPlayers, row.key);
        }
    });

    test('with bots a short table of three gets a bot in its fourth seat and starts, charging nothing', async () => {
        const { io } = require('socket.io-client');
        const { ask, next } = require('../testkit/realtime');
        const server = await startInProcess({ args: ['--bots', '--bot-wait-seconds', '15'] });
        const sockets = [];
        try {
            const id = await make(server, { noOfPlayers: 4, prizeShares: [100], minPlayers: 2 });
            const players = [];
            for (let i = 0; i < 3; i++) {
                const p = await signedUser(server);
                assert.equal((await call(server.base, 'tournaments/join', { token: p.token, id })).status, 1);
                const socket = io(new URL(server.base).origin, { transports: ['websocket'], reconnection: false, forceNew: true });
                sockets.push(socket);
                await new Promise((resolve) => socket.once('connect', resolve));
                assert.equal((await ask(socket, 'join', { token: p.token })).joined, 0);
                players.push({ ...p, socket });
            }
            server.clock.advance(kHour);
            await server.tournaments.step();
            const starts = players.map((p) => next(p.socket, 'startGame', 20000));
            for (const p of players) {
                assert.equal((await ask(p.socket, 'join', { token: p.token })).joined, 2);
                const seated = await ask(p.socket, 'join_previous', {});
                assert.equal(seated.status, 1, seated.message);
                assert.equal(seated.table.no_of_players, 4);
            }
            const bot = next(players[0].socket, 'playerJoin', 20000);
            server.clock.advance(15 * 1000);
            assert.equal(server.tables.botsDue(), 1);
            assert.match((await bot).name, /^Computer /);
            const [start] = await Promise.all(starts);
            assert.equal(start.table.no_of_players, 4);
            for (const p of players) assert.deepEqual(await ledger.balances(server.db, p.id), { depositPaise: 8000, winningsPaise: 0 });
            const { rows } = await server.db.query(
                `SELECT t.state, g.fee_paise FROM tournament_tables t JOIN game_tables g ON g.id = t.game_table_id
                  WHERE t.tournament_id = $1`,
                [id],
            );
            assert.deepEqual(rows.map((row) => [row.state, Number(row.fee_paise)]), [['playing', 0]]);
        } finally {
            for (const socket of sockets) socket.disconnect();
            await server.stop();
        }
    });
});
