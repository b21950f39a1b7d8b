'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { after, before, describe, test } = require('node:test');

const ledger = require('../lib/db/ledger');
const rules = require('../lib/game/rules');
const { botMove, diceValue, kCommissionReason, kTurnSeconds, kTurnGraceMs, kPrizeReason } = require('../lib/game/play');
const { refundUnstartedTables, kFeeReason } = require('../lib/game/recovery');
const { settleOwedTables } = require('../lib/game/settle');
const { Tables, commissionAccount, houseAccount, kHouseFloatPaise, openTables } = require('../lib/game/tables');
const { prizeSplit } = require('../lib/realtime/prizes');
const { assertLedgerMatchesBalances, fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');
const { autoplay, nextWhere } = require('../testkit/autoplay');
const { startRealtime, ask, next } = require('../testkit/realtime');
const { manualClock } = require('../testkit/scratch');

const kCommissionPercent = 10;

// A realtime server with real tables on a fresh database, on the manual clock. `bots` gives
// the tables the house account.
async function startTables({ bots = false, ...options } = {}) {
    const store = await openTestDatabase();
    const clock = manualClock();
    const lines = [];
    const tables = new Tables({
        db: store.db,
        clock,
        log: (line) => lines.push(line),
        randomInt: () => 0,
        commissionPercent: kCommissionPercent,
        house: bots ? await houseAccount(store.db) : null,
        commission: await commissionAccount(store.db),
        ...options,
    });
    const rt = await startRealtime({ clock, tables });
    return {
        db: store.db,
        clock,
        tables,
        rt,
        lines,
        async player(depositPaise = 100000) {
            const user = await fundedUser(store.db, { depositPaise });
            const added = rt.addUser({ id: user.id, depositPaise });
            const { socket } = await rt.joined(added.token);
            return { id: String(user.id), token: added.token, socket };
        },
        async stop() {
            tables.close();
            await rt.stop();
            await store.close();
        },
    };
}

function joinTwo(p, fee) {
    return ask(p.socket, 'joinPublicTabel', {
        token: p.token,
        no_of_players: '2',
        no_of_winners: '1',
        room_fee: String(fee),
    });
}

function joinCounter(timerMode) {
    return (p, fee) =>
        ask(p.socket, 'joinCounterTable', {
            token: p.token,
            no_of_players: '2',
            no_of_winners: '1',
            room_fee: String(fee),
            IsTimerMode: timerMode ? 'True' : 'False',
        });
}

// Two players seated at a started two-seat table: { a, b, room, startA, startB, play }.
async function startedPair(t, fee, join = joinTwo) {
    const a = await t.player();
    const b = await t.player();
    const startA = next(a.socket, 'startGame');
    const startB = next(b.socket, 'startGame');
    // The first seat's "make_diceroll" follows "startGame" at once: listen before the start.
    // Both hear it before the test goes on, so that it cannot come in among what the test sees.
    const firstRoll = Promise.all([next(a.socket, 'make_diceroll'), next(b.socket, 'make_diceroll')]);
    const joined = await join(a, fee);
    const second = await join(b, fee);
    assert.equal(second.status, 1, second.message);
    const [started] = await Promise.all([startA, startB]);
    await firstRoll;
    a.seat = joined.position;
    b.seat = 2 - joined.position;
    return { a, b, room: joined.table.room, started, play: t.tables.tableOf(a.id).play };
}

// Fees taken, prizes paid and commission booked for a table, in paise. Every row that names
// the table is one of these, and the fees are the prizes and the commission exactly: together
// the rows come to nothing.
async function moneyOf(db, tableId) {
    const { rows } = await db.query(
        `SELECT reason, COALESCE(SUM(amount_paise), 0)::text AS sum FROM ledger WHERE ref = $1 GROUP BY reason`,
        [tableId],
    );
    const by = Object.fromEntries(rows.map((row) => [row.reason, Number(row.sum)]));
    assert.deepEqual(
        Object.keys(by).filter((reason) => ![kFeeReason, kPrizeReason, kCommissionReason].includes(reason)),
        [],
        'only fees, prizes and commission name a finished table',
    );
    const total = Object.values(by).reduce((sum, paise) => sum + paise, 0);
    assert.equal(total, 0, `the rows of table ${tableId} come to nothing`);
    return { feesPaise: -(by[kFeeReason] ?? 0), prizesPaise: by[kPrizeReason] ?? 0, commissionPaise: by[kCommissionReason] ?? 0 };
}

// The commission account's balance, the sum of its rows and the sum of all commission rows:
// the three agree.
async function assertCommissionAccount(db) {
    const { rows } = await db.query(
        `SELECT (b.deposit_paise + b.winnings_paise)::text AS held,
                (SELECT COALESCE(SUM(amount_paise), 0) FROM ledger WHERE user_id = u.id)::text AS own,
                (SELECT COALESCE(SUM(amount_paise), 0) FROM ledger WHERE reason = $1)::text AS booked
           FROM users u JOIN balances b ON b.user_id = u.id WHERE u.is_commission`,
        [kCommissionReason],
    );
    assert.equal(rows.length, 1, 'one commission account');
    const { held, own, booked } = rows[0];
    assert.equal(held, own, 'the commission account holds the sum of its rows');
    assert.equal(own, booked, 'every commission row is the commission account\'s');
    return Number(held);
}

// Checks the JSON types of "end_game" as the client reads them.
function assertGameRanksTypes(ranks, room) {
    assert.equal(ranks.room, room);
    assert.ok(Array.isArray(ranks.game_data));
    for (const entry of ranks.game_data) {
        for (const key of ['player_index', 'rank', 'amount', 'numeric_id']) {
            assert.equal(typeof entry[key], 'number', `${key} is a number`);
        }
        assert.equal(typeof entry.name, 'string');
    }
}

describe('a whole game', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('two scripted players play to the end; the dice, prizes and ledger check out', async () => {
        const fee = 50;
        const { a, b, room, started, play } = await startedPair(t, fee);
        assert.match(started.dice_hash, /^[0-9a-f]{64}$/);
        const rolled = [];
        const endA = next(a.socket, 'end_game', 120000);
        const endB = next(b.socket, 'end_game', 120000);
        const kills = [];
        a.socket.on('token_killed', (payload) => kills.push(payload));
        const prompts = [];
        a.socket.on('make_diceroll', (payload) => prompts.push(payload));
        // What each player is told of the other's rolls.
        const heard = { a: [], b: [] };
        a.socket.on('dice_rolled', (e) => heard.a.push([e.position, e.dice_value]));
        b.socket.on('dice_rolled', (e) => heard.b.push([e.position, e.dice_value]));
        a.rolls = [];
        b.rolls = [];
        const stops = [autoplay(a, room, rolled), autoplay(b, room, rolled)];
        // The first make_diceroll went out before the scripts listened: roll it by hand.
        const first = await new Promise((resolve) => {
            a.socket.emit('dice_rolled', { room, pending_dices: '[]' }, (answer) => {
                rolled.unshift(answer.dice);
                a.rolls.unshift(answer.dice);
                resolve(answer);
            });
        });
        assert.equal(first.status, 1, first.message);
        const [ranks, ranksB] = await Promise.all([endA, endB]);
        stops.forEach((stop) => stop());
        assert.deepEqual(ranksB, ranks);
        assertGameRanksTypes(ranks, room);

        // The dice: the seed revealed hashes to the commitment and gives every value rolled.
        assert.equal(crypto.createHash('sha256').update(Buffer.from(ranks.dice_seed, 'hex')).digest('hex'), started.dice_hash);
        assert.deepEqual(
            rolled,
            rolled.map((_, n) => diceValue(ranks.dice_seed, n)),
        );
        // Every value one player was answered the other was told, at the roller's seat, and
        // the replay of the seed holds no value that nobody rolled.
        assert.deepEqual(heard.b, a.rolls.map((v) => [a.seat, v]));
        assert.deepEqual(heard.a, b.rolls.map((v) => [b.seat, v]));
        assert.equal(a.rolls.length + b.rolls.length, rolled.length);
        assert.equal(play.rolls, rolled.length);
        // Nobody is told a value before it is rolled.
        assert.equal(started.dice, 0);
        assert.ok(prompts.length > 0);
        for (const prompt of prompts) {
            assert.equal(prompt.dice, 0);
            assert.equal(prompt.tokens.length, 4);
            assert.ok(prompt.dices_rolled.every((v) => v === 6), 'only sixes are rolled before another roll');
        }
        for (const dead of kills.flatMap((k) => k.dead_tokens)) {
            assert.equal(typeof dead.user, 'number');
            assert.equal(typeof dead.token, 'number');
        }

        // The ranking and the prize: the winner has all four tokens home.
        const split = prizeSplit({ players: 2, winners: 1, feeRupees: fee, commissionPercent: kCommissionPercent });
        assert.deepEqual(
            ranks.game_data.map((e) => e.rank),
            [1, 2],
        );
        const winner = ranks.game_data[0];
        assert.deepEqual(play.state.tokens[winner.player_index], [56, 56, 56, 56]);
        assert.equal(winner.amount, split[0].amount);
        assert.equal(ranks.game_data[1].amount, 0);
        const winnerId = winner.player_index === a.seat ? a.id : b.id;
        assert.equal(String(winner.numeric_id), winnerId);
        const winnings = (await ledger.balances(t.db, winnerId)).winningsPaise;
        assert.equal(winnings, split[0].amount * 100);

        // Fees in = prizes out + commission; the balances are the sums of their rows.
        const tableId = play.table.id;
        const money = await moneyOf(t.db, tableId);
        // Two fees of 50 rupees; the commission is 10 percent, the winner takes the other 90.
        assert.deepEqual(money, { feesPaise: 10000, prizesPaise: 9000, commissionPaise: 1000 });
        assert.equal(money.prizesPaise, split.reduce((sum, s) => sum + s.amount, 0) * 100);
        await assertLedgerMatchesBalances(t.db);
        assert.equal(await assertCommissionAccount(t.db), 1000);

        // The table is finished in the database and in memory; recovery owes nobody anything.
        const row = (await t.db.query('SELECT state, game_state, dice_seed, dice_rolls FROM game_tables WHERE id = $1', [tableId]))
            .rows[0];
        assert.equal(row.state, 'finished');
        const saved = typeof row.game_state === 'string' ? JSON.parse(row.game_state) : row.game_state;
        assert.equal(saved.phase, 'over');
        assert.equal(row.dice_seed, ranks.dice_seed);
        assert.equal(Number(row.dice_rolls), rolled.length);
        assert.deepEqual(await refundUnstartedTables(t.db), []);

        // Both are free to sit down again.
        assert.equal(t.tables.tableOf(a.id), null);
        assert.equal(t.tables.holds(room), false);
        assert.equal((await joinTwo(a, 10)).status, 1);
        assert.equal((await joinTwo(b, 10)).status, 1);
    });
});

test('the dice of a seed are reproducible, fair and differ between seeds', () => {
    const seed = 'ab'.repeat(32);
    const counts = [0, 0, 0, 0, 0, 0];
    const values = [];
    for (let n = 0; n < 6000; n++) {
        const value = diceValue(seed, n);
        assert.ok(Number.isInteger(value) && value >= 1 && value <= 6, `value ${n} is a face`);
        counts[value - 1] += 1;
        values.push(value);
    }
    for (const [face, count] of counts.entries()) assert.ok(count > 850 && count < 1150, `face ${face + 1}: ${count}`);
    assert.equal(diceValue(seed, 17), values[17]);
    const other = Array.from({ length: 64 }, (_, n) => diceValue('cd'.repeat(32), n));
    assert.notDeepEqual(other, values.slice(0, 64));
});

describe('refused emits', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    function snapshot(play) {
        return JSON.stringify({ state: play.state, rolls: play.rolls, deadline: play.deadline });
    }

    async function ledgerRows(db) {
        return (await db.query('SELECT count(*)::text AS n FROM ledger')).rows[0].n;
    }

    // Sends every case and checks it is refused, that nothing changed and that nobody heard of it.
    async function assertRefused(pair, outsider, cases) {
        const heard = [];
        const listen = (event) => {
            if (event !== 'broadcast_count') heard.push(event);
        };
        pair.a.socket.onAny(listen);
        pair.b.socket.onAny(listen);
        for (const c of cases) {
            const before = snapshot(pair.play);
            const money = await ledgerRows(t.db);
            const target = c.from(pair, outsider);
            const answer = await ask(target.socket ?? target, c.event, c.payload(pair, outsider));
            assert.equal(answer.status, 0, `${c.name}: refused`);
            assert.equal(typeof answer.message, 'string', c.name);
            assert.ok(answer.message.length > 0, c.name);
            assert.equal(snapshot(pair.play), before, `${c.name}: nothing changed`);
            assert.equal(await ledgerRows(t.db), money, `${c.name}: no money moved`);
            assert.equal(t.tables.tableOf(pair.a.id), pair.play.table, `${c.name}: a is still seated`);
            assert.equal(t.tables.tableOf(pair.b.id), pair.play.table, `${c.name}: b is still seated`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
        pair.a.socket.offAny(listen);
        pair.b.socket.offAny(listen);
        assert.deepEqual(heard, [], 'nobody heard of a refused emit');
    }

    const onTurn = (pair) => (pair.play.state.turn === pair.a.seat ? pair.a : pair.b);
    const offTurn = (pair) => (pair.play.state.turn === pair.a.seat ? pair.b : pair.a);
    const move = (seat, token, value, room) => ({
        room,
        player_index: String(seat),
        token_index: String(token),
        dice_value: String(value),
        pending_dices: '[]',
    });

    test('in the roll phase: out of turn, early moves, other rooms, outsiders and bad payloads', async () => {
        const pair = await startedPair(t, 10);
        const outsider = await t.player();
        const cases = [
            { name: 'roll out of turn', event: 'dice_rolled', from: offTurn, payload: (p) => ({ room: p.room, pending_dices: '[]' }) },
            { name: 'skip out of turn', event: 'skip_turn', from: offTurn, payload: (p) => ({ room: p.room }) },
            { name: 'roll at another room', event: 'dice_rolled', from: onTurn, payload: () => ({ room: '1234567', pending_dices: '[]' }) },
            { name: 'skip at another room', event: 'skip_turn', from: onTurn, payload: () => ({ room: '1234567' }) },
            {
                name: 'a move before the roll',
                event: 'move_made',
                from: onTurn,
                payload: (p) => move(p.play.state.turn, 0, 6, p.room),
            },
            { name: 'roll without a room', event: 'dice_rolled', from: onTurn, payload: () => ({ pending_dices: '[]' }) },
            { name: 'roll with a numeric room', event: 'dice_rolled', from: onTurn, payload: (p) => ({ room: Number(p.room) }) },
            { name: 'skip as a list', event: 'skip_turn', from: onTurn, payload: (p) => [p.room] },
            { name: 'roll by a player of no table', event: 'dice_rolled', from: (p, o) => o.socket, payload: (p) => ({ room: p.room }) },
            { name: 'tokens for a player of no table', event: 'requestTokens', from: (p, o) => o.socket, payload: (p) => ({ room: p.room }) },
            { name: 'skip by a player of no table', event: 'skip_turn', from: (p, o) => o, payload: (p) => ({ room: p.room }) },
            { name: 'tokens of another room', event: 'requestTokens', from: onTurn, payload: () => ({ room: '1234567' }) },
            { name: 'tokens without a room', event: 'requestTokens', from: onTurn, payload: () => ({}) },
            { name: 'an emoji by a player of no table', event: 'send_emoji', from: (p, o) => o, payload: (p) => ({ room: p.room, position: '0', emoji_index: '1' }) },
            { name: 'an emoji to another room', event: 'send_emoji', from: onTurn, payload: () => ({ room: '1234567', position: '0', emoji_index: '1' }) },
            { name: 'an emoji without its index', event: 'send_emoji', from: onTurn, payload: (p) => ({ room: p.room, position: '0' }) },
            { name: 'an emoji of index -1', event: 'send_emoji', from: onTurn, payload: (p) => ({ room: p.room, position: '0', emoji_index: '-1' }) },
            { name: 'leaving by a player of no table', event: 'leaveTable', from: (p, o) => o, payload: (p, o) => ({ token: o.token, room: p.room }) },
            { name: 'leaving another room', event: 'leaveTable', from: onTurn, payload: (p) => ({ token: onTurn(p).token, room: '1234567' }) },
            { name: 'leaving with the other seat\'s token', event: 'leaveTable', from: onTurn, payload: (p) => ({ token: offTurn(p).token, room: p.room }) },
            { name: 'leaving without a token', event: 'leaveTable', from: offTurn, payload: (p) => ({ room: p.room }) },
            { name: 'leaving with a numeric room', event: 'leaveTable', from: offTurn, payload: (p) => ({ token: offTurn(p).token, room: Number(p.room) }) },
        ];
        await assertRefused(pair, outsider, cases);
        const unregistered = await t.rt.connect();
        const answer = await ask(unregistered, 'dice_rolled', { room: pair.room });
        assert.equal(answer.status, 0);
    });

    test('emits sent back to back bring one prompt, made from the state after the last', async () => {
        const pair = await startedPair(t, 10);
        const mover = onTurn(pair);
        const other = offTurn(pair);
        // A seed whose first value is a six, so the roll leaves the turn with the mover.
        let byte = 0;
        while (diceValue(byte.toString(16).padStart(2, '0').repeat(32), 0) !== 6) byte += 1;
        pair.play.seedHex = byte.toString(16).padStart(2, '0').repeat(32);
        const heard = [];
        other.socket.on('make_diceroll', (p) => heard.push(['make_diceroll', p.position]));
        other.socket.on('make_move', (p) => heard.push(['make_move', p.position]));
        const answers = await Promise.all([
            ask(mover.socket, 'dice_rolled', { room: pair.room, pending_dices: '[]' }),
            ask(mover.socket, 'skip_turn', { room: pair.room }),
        ]);
        assert.deepEqual(
            answers.map((a) => [a.status, a.dice]),
            [
                [1, 6],
                [1, undefined],
            ],
        );
        // The prompt comes; a second one, the fault, would follow it closely.
        for (const until = Date.now() + 30000; heard.length === 0; ) {
            assert.ok(Date.now() < until, 'no prompt after the two emits');
            await new Promise((resolve) => setTimeout(resolve, 5));
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
        assert.deepEqual(heard, [['make_diceroll', other.seat]]);
    });

    test('in the move phase: other seats, values not rolled, tokens that cannot move, forged fields', async () => {
        const pair = await startedPair(t, 10);
        const outsider = await t.player();
        // Roll for whoever is on turn until a seat must move; the dice are the server's. The
        // prompt to move follows the row's write: it is heard before the refusals are sent.
        const prompted = [pair.a, pair.b].map((p) => nextWhere(p.socket, 'make_move', () => true));
        for (let i = 0; pair.play.state.phase !== 'move'; i++) {
            assert.ok(i < 500, 'a seat gets to move');
            const answer = await ask(onTurn(pair).socket, 'dice_rolled', { room: pair.room, pending_dices: '[]' });
            assert.equal(answer.status, 1, answer.message);
            await new Promise((resolve) => setImmediate(resolve));
        }
        await Promise.all(prompted);
        const state = pair.play.state;
        const seat = state.turn;
        const legal = rules.legalMoves(state);
        const good = legal[0];
        const notRolled = [1, 2, 3, 4, 5, 6].find((v) => !state.pending.includes(v));
        const stuck = state.tokens[seat].findIndex((index) => rules.destination(index, good.value) === null);
        const cases = [
            { name: 'the other seat moves', event: 'move_made', from: offTurn, payload: (p) => move(2 - seat, good.token, good.value, p.room) },
            { name: 'the other seat names the mover', event: 'move_made', from: offTurn, payload: (p) => move(seat, good.token, good.value, p.room) },
            { name: 'the mover names the other seat', event: 'move_made', from: onTurn, payload: (p) => move(2 - seat, good.token, good.value, p.room) },
            { name: 'a value not rolled', event: 'move_made', from: onTurn, payload: (p) => move(seat, good.token, notRolled, p.room) },
            { name: 'no such token', event: 'move_made', from: onTurn, payload: (p) => move(seat, 4, good.value, p.room) },
            { name: 'a value of seven', event: 'move_made', from: onTurn, payload: (p) => move(seat, good.token, 7, p.room) },
            { name: 'a negative token', event: 'move_made', from: onTurn, payload: (p) => ({ ...move(seat, 0, good.value, p.room), token_index: '-1' }) },
            { name: 'a fractional value', event: 'move_made', from: onTurn, payload: (p) => ({ ...move(seat, 0, 1, p.room), dice_value: '1.0' }) },
            { name: 'a missing token', event: 'move_made', from: onTurn, payload: (p) => ({ room: p.room, player_index: String(seat), dice_value: String(good.value) }) },
            { name: 'a roll in the move phase', event: 'dice_rolled', from: onTurn, payload: (p) => ({ room: p.room, pending_dices: '[]' }) },
            { name: 'a move at another room', event: 'move_made', from: onTurn, payload: () => move(seat, good.token, good.value, '7654321') },
            { name: 'an outsider moves', event: 'move_made', from: (p, o) => o, payload: (p) => move(seat, good.token, good.value, p.room) },
        ];
        if (stuck >= 0) {
            cases.push({ name: 'a token that cannot use the value', event: 'move_made', from: onTurn, payload: (p) => move(seat, stuck, good.value, p.room) });
        }
        await assertRefused(pair, outsider, cases);
        // The legal move is still taken.
        const answer = await ask(onTurn(pair).socket, 'move_made', move(seat, good.token, good.value, pair.room));
        assert.equal(answer.status, 1, answer.message);
        assert.equal(pair.play.state.tokens[seat][good.token], good.to);
        // What follows the move is written too: the rules state, the draws and the turn's deadline.
        await new Promise((resolve) => setImmediate(resolve));
        await pair.play.writes;
        const row = (
            await t.db.query('SELECT game_state, dice_rolls, turn_deadline_ms FROM game_tables WHERE id = $1', [pair.play.table.id])
        ).rows[0];
        const saved = typeof row.game_state === 'string' ? JSON.parse(row.game_state) : row.game_state;
        assert.deepEqual(saved, pair.play.state);
        assert.equal(Number(row.dice_rolls), pair.play.rolls);
        assert.ok(pair.play.deadline > t.clock.now());
        assert.equal(Number(row.turn_deadline_ms), pair.play.deadline);
    });
});

describe('the turn clock and lives', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('a silent seat loses a life at each time out and is removed at the fourth; the other wins', async () => {
        const fee = 20;
        const { a, b, room, play } = await startedPair(t, fee);
        const stop = autoplay(b, room);
        const lifeDeducts = [];
        b.socket.on('life_deduct', (payload) => lifeDeducts.push(payload));
        const endB = next(b.socket, 'end_game', 10000);
        const leftA = next(a.socket, 'playerLeft', 10000);
        const leftB = next(b.socket, 'playerLeft', 10000);
        // Seat a is first on turn; each of its turns runs out on the server clock.
        for (let miss = 1; miss <= rules.MAX_LIFE + 1; miss++) {
            // The clock runs from the moment the seat is told to roll.
            while (play.state.turn !== a.seat || play.deadline === null) {
                await new Promise((resolve) => setTimeout(resolve, 5));
            }
            t.clock.advance(kTurnSeconds * 1000);
            assert.equal(t.tables.expireTurns(), 0, `miss ${miss}: 30 s and the grace is still running`);
            t.clock.advance(kTurnGraceMs);
            assert.equal(t.tables.expireTurns(), 1, `miss ${miss}: the turn is over`);
            if (miss <= rules.MAX_LIFE) {
                assert.equal(play.state.lives[a.seat], rules.MAX_LIFE - miss);
                await nextWhere(a.socket, 'make_diceroll', (p) => p.position === b.seat);
            }
        }
        const [left, ranks] = await Promise.all([leftA, endB, leftB]);
        stop();
        assert.deepEqual(left, { room, position: a.seat });
        assert.deepEqual(
            lifeDeducts.map((l) => l.position),
            [a.seat, a.seat, a.seat],
        );
        assert.equal(t.tables.tableOf(a.id), null, 'the removed player is free at once');
        assertGameRanksTypes(ranks, room);
        const split = prizeSplit({ players: 2, winners: 1, feeRupees: fee, commissionPercent: kCommissionPercent });
        assert.deepEqual(
            ranks.game_data.map((e) => [e.player_index, e.rank, e.amount]),
            [
                [b.seat, 1, split[0].amount],
                [a.seat, 2, 0],
            ],
        );
        assert.equal((await ledger.balances(t.db, b.id)).winningsPaise, split[0].amount * 100);
        await assertLedgerMatchesBalances(t.db);
    });

    test('"skip_turn" costs a life at once; the skip that costs the last place answers status 2', async () => {
        const { a, b, room, play } = await startedPair(t, 10);
        const stop = autoplay(b, room);
        const heardByA = [];
        a.socket.onAny((event) => heardByA.push(event));
        const endB = next(b.socket, 'end_game', 10000);
        const statuses = [];
        for (let skip = 1; skip <= rules.MAX_LIFE + 1; skip++) {
            while (play.state.turn !== a.seat) await new Promise((resolve) => setTimeout(resolve, 5));
            const deduct = next(b.socket, skip <= rules.MAX_LIFE ? 'life_deduct' : 'playerLeft');
            statuses.push((await ask(a.socket, 'skip_turn', { room })).status);
            assert.deepEqual(await deduct, { room, position: a.seat });
        }
        await endB;
        stop();
        assert.deepEqual(statuses, [1, 1, 1, 2]);
        // The removed seat hears no more of the table.
        assert.ok(!heardByA.includes('end_game'), 'the removed seat is not sent the end');
        const again = await ask(a.socket, 'skip_turn', { room });
        assert.equal(again.status, 0);
        assert.equal((await ask(a.socket, 'join_previous', {})).status, 0, 'a removed seat is nobody\'s to come back to');
    });

    test('"join_previous" shows the lives left and the whole seconds left on the clock of the seat on turn', async () => {
        const { a, b, room, play } = await startedPair(t, 10);
        const promptB = nextWhere(a.socket, 'make_diceroll', (p) => p.position === b.seat);
        assert.equal((await ask(a.socket, 'skip_turn', { room })).status, 1);
        await promptB;
        const cases = [
            { name: 'a full clock', advanceMs: 0, left: kTurnSeconds },
            { name: 'part of a second gone', advanceMs: 500, left: kTurnSeconds },
            { name: 'ten and a half seconds gone', advanceMs: 10000, left: kTurnSeconds - 10 },
            { name: 'the client\'s clock run out, the grace not', advanceMs: 19500 + kTurnGraceMs / 2, left: 0 },
        ];
        for (const { name, advanceMs, left } of cases) {
            t.clock.advance(advanceMs);
            const back = await ask(a.socket, 'join_previous', {});
            assert.equal(back.status, 1, `${name}: ${back.message}`);
            assert.equal(back.turn_start_at, left, name);
            assert.equal(back.table.current_turn, b.seat, name);
            assert.equal(back.current_turn_type, 'roll', name);
            assert.equal(back.table.users[a.seat].life, rules.MAX_LIFE - 1, name);
            assert.equal(back.table.users[b.seat].life, rules.MAX_LIFE, name);
            assert.equal(back.position, a.seat, name);
        }
        assert.equal(play.state.turn, b.seat, 'asking changes nothing');
        assert.equal((await ask(b.socket, 'leaveTable', { token: b.token, room })).status, 1);
    });

    test('"join_previous" tells how many values the game has rolled, so the next ones can be checked', async () => {
        const { a, b, room, play, started } = await startedPair(t, 10);
        const first = await ask(a.socket, 'join_previous', {});
        assert.equal(first.dice_rolls, 0);
        assert.equal(first.dice_hash, started.dice_hash);
        const onTurn = play.state.turn === a.seat ? a : b;
        const rolled = await ask(onTurn.socket, 'dice_rolled', { room, pending_dices: '[]' });
        assert.equal(rolled.status, 1, rolled.message);
        const back = await ask(a.socket, 'join_previous', {});
        assert.equal(back.dice_rolls, 1);
        assert.equal(rolled.dice, diceValue(play.seedHex, 0));
        const ended = next(b.socket, 'end_game');
        assert.equal((await ask(a.socket, 'leaveTable', { token: a.token, room })).status, 1);
        await ended;
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('closing the tables', () => {
    test('no join is taken once they close, and a running game is written as it stands', async () => {
        const t = await startTables();
        try {
            const { a, room, play } = await startedPair(t, 10);
            const late = await t.player();
            // The roll is applied at once; its write is still out when the tables close.
            const rolling = play.roll(a.id, { room });
            await t.tables.close();
            const { rows } = await t.db.query('SELECT dice_rolls, game_state FROM game_tables WHERE id = $1', [
                play.table.id,
            ]);
            const state = typeof rows[0].game_state === 'string' ? JSON.parse(rows[0].game_state) : rows[0].game_state;
            assert.equal(Number(rows[0].dice_rolls), 1);
            assert.deepEqual(state, JSON.parse(JSON.stringify(play.state)));
            assert.equal((await rolling).status, 1);
            const refused = await joinTwo(late, 10);
            assert.equal(refused.status, 0);
            assert.match(refused.message, /shutting down/);
            assert.equal(t.tables.tableOf(late.id), null);
        } finally {
            await t.stop();
        }
    });
});

describe('a three-seat table', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('seats that leave rank below the one left playing, the last to leave first; two places paid', async () => {
        const fee = 100;
        const players = [await t.player(), await t.player(), await t.player()];
        const starts = players.map((p) => next(p.socket, 'startGame'));
        const request = (p) =>
            ask(p.socket, 'joinPublicTabel', { token: p.token, no_of_players: '3', no_of_winners: '2', room_fee: String(fee) });
        for (const p of players) {
            const answer = await request(p);
            assert.equal(answer.status, 1, answer.message);
            p.seat = answer.position;
        }
        const room = (await Promise.all(starts))[0].room;
        const [first, second, stayer] = players;
        assert.deepEqual(players.map((p) => p.seat), [0, 1, 2]);
        const play = t.tables.tableOf(first.id).play;
        assert.deepEqual(play.state.seats, [0, 1, 2], 'seat 3 never comes to turn');
        const stop = autoplay(stayer, room);
        const end = next(stayer.socket, 'end_game', 10000);
        // Seat 0 skips until it is removed, then seat 1, which played till then, does.
        const stopSecond = autoplay(second, room);
        for (const leaver of [first, second]) {
            if (leaver === second) stopSecond();
            let status = 1;
            while (status !== 2) {
                for (let i = 0; play.state.turn !== leaver.seat; i++) {
                    assert.ok(i < 400, `seat ${leaver.seat} comes to turn: ${JSON.stringify(play.state)} ${t.lines.join('; ')}`);
                    await new Promise((resolve) => setTimeout(resolve, 5));
                }
                assert.notEqual(play.state.turn, 3);
                status = (await ask(leaver.socket, 'skip_turn', { room })).status;
                assert.ok(status === 1 || status === 2, `skip answered ${status}`);
            }
        }
        const ranks = await end.catch((err) => {
            throw new Error(`${err.message}: ${JSON.stringify(play.state)} ${t.lines.join('; ')}`);
        });
        stop();
        const split = prizeSplit({ players: 3, winners: 2, feeRupees: fee, commissionPercent: kCommissionPercent });
        assert.deepEqual(
            ranks.game_data.map((e) => [e.player_index, e.rank, e.amount]),
            [
                [stayer.seat, 1, split[0].amount],
                [second.seat, 2, split[1].amount],
                [first.seat, 3, 0],
            ],
        );
        const money = await moneyOf(t.db, play.table.id);
        // Three fees of 100 rupees; a pot of 270 paid 70 / 30.
        assert.deepEqual(money, { feesPaise: 30000, prizesPaise: 27000, commissionPaise: 3000 });
        assert.equal((await ledger.balances(t.db, second.id)).winningsPaise, split[1].amount * 100);
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('leaving a started game', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('the seat goes at once: the others hear it, only a seat on turn passes it, the fees stay in the pot', async () => {
        const fee = 100;
        const players = [await t.player(), await t.player(), await t.player(), await t.player()];
        const starts = players.map((p) => next(p.socket, 'startGame'));
        const firstRoll = next(players[0].socket, 'make_diceroll');
        for (const p of players) {
            const answer = await ask(p.socket, 'joinPublicTabel', {
                token: p.token,
                no_of_players: '4',
                no_of_winners: '2',
                room_fee: String(fee),
            });
            assert.equal(answer.status, 1, answer.message);
            p.seat = answer.position;
        }
        const room = (await Promise.all(starts))[0].room;
        await firstRoll;
        const play = t.tables.tableOf(players[0].id).play;
        assert.deepEqual(players.map((p) => p.seat), [0, 1, 2, 3]);
        assert.equal(play.state.turn, 0);
        const heard = players.map((p) => {
            const seen = [];
            // The lobby's online count may still come from the joins: it is no table event.
            p.socket.onAny((event, payload) => {
                if (event !== 'broadcast_count') seen.push([event, payload.position]);
            });
            return seen;
        });
        const leave = (p) => ask(p.socket, 'leaveTable', { token: p.token, room });

        // Seat 3, not on turn, leaves: seat 0's turn and its clock run on.
        const deadline = play.deadline;
        t.clock.advance(1000);
        assert.equal((await leave(players[3])).status, 1);
        // The others hear the leave; by then the leaver would have heard anything sent it.
        for (const until = Date.now() + 30000; ![0, 1, 2].every((seat) => heard[seat].length > 0); ) {
            assert.ok(Date.now() < until, `no "playerLeft" for every other seat: ${JSON.stringify(heard)}`);
            await new Promise((resolve) => setTimeout(resolve, 10));
        }
        for (const seat of [0, 1, 2]) assert.deepEqual(heard[seat], [['playerLeft', 3]], `seat ${seat} is told`);
        assert.deepEqual(heard[3], [], 'the leaver is told nothing');
        assert.equal(play.state.turn, 0);
        assert.equal(play.deadline, deadline);
        assert.equal(t.tables.tableOf(players[3].id), null, 'the leaver is free at once');
        const elsewhere = await joinTwo(players[3], 10);
        assert.equal(elsewhere.status, 1, elsewhere.message);
        assert.equal((await ask(players[3].socket, 'leaveTable', { token: players[3].token, room: elsewhere.table.room })).status, 1);
        await play.writes;
        const saved = (await t.db.query('SELECT game_state FROM game_tables WHERE id = $1', [play.table.id])).rows[0].game_state;
        assert.equal((typeof saved === 'string' ? JSON.parse(saved) : saved).removed[3], true, 'the leave is written');

        // Seat 0, on turn, leaves: seat 1 is told to roll.
        const prompt = nextWhere(players[1].socket, 'make_diceroll', () => true);
        assert.equal((await leave(players[0])).status, 1);
        assert.equal((await prompt).position, 1);
        // Seat 1 leaves on turn too: seat 2, the last playing, wins.
        const end = next(players[2].socket, 'end_game');
        assert.equal((await leave(players[1])).status, 1);
        const ranks = await end;
        const split = prizeSplit({ players: 4, winners: 2, feeRupees: fee, commissionPercent: kCommissionPercent });
        assert.deepEqual(
            ranks.game_data.map((e) => [e.player_index, e.rank, e.amount]),
            [
                [2, 1, split[0].amount],
                [1, 2, split[1].amount],
                [0, 3, 0],
                [3, 4, 0],
            ],
        );
        const prizesPaise = (split[0].amount + split[1].amount) * 100;
        assert.deepEqual(await moneyOf(t.db, play.table.id), {
            feesPaise: 4 * fee * 100,
            prizesPaise,
            commissionPaise: 4 * fee * 100 - prizesPaise,
        });
        assert.equal((await leave(players[2])).status, 0, 'nobody leaves a finished table');
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('timer and counter tables', () => {
    const kTimerSeconds = 20;
    const kCounterTurns = 3;
    let t;
    before(async () => {
        t = await startTables({ timerModeSeconds: kTimerSeconds, counterTurns: kCounterTurns });
    });
    after(() => t.stop());

    test('a timer table ends when its time from "game_started_at" is up, ranked by score', async () => {
        const fee = 20;
        const { a, b, room, started, play } = await startedPair(t, fee, joinCounter(true));
        assert.equal(started.table.IsTimerMode, true);
        assert.equal(play.endsAt, Number(started.game_started_at) + kTimerSeconds * 1000);
        // Seat 0 has a token far on the path, seat 2 one home, which weighs 112.
        play.state = { ...play.state, tokens: [[40, 30, -1, -1], [-1, -1, -1, -1], [56, -1, -1, -1], [-1, -1, -1, -1]] };
        const end = next(b.socket, 'end_game');
        t.clock.advance(kTimerSeconds * 1000 - 1);
        assert.equal(t.tables.expireTurns(), 0, 'time is not up yet');
        t.clock.advance(1);
        assert.equal(t.tables.expireTurns(), 1);
        const ranks = await end;
        const split = prizeSplit({ players: 2, winners: 1, feeRupees: fee, commissionPercent: kCommissionPercent });
        assert.deepEqual(
            ranks.game_data.map((e) => [e.player_index, e.rank, e.amount]),
            [
                [2, 1, split[0].amount],
                [0, 2, 0],
            ],
        );
        const winner = a.seat === 2 ? a : b;
        assert.equal((await ledger.balances(t.db, winner.id)).winningsPaise, split[0].amount * 100);
        const row = (await t.db.query('SELECT state, game_state FROM game_tables WHERE id = $1', [play.table.id])).rows[0];
        assert.equal(row.state, 'finished');
        const saved = typeof row.game_state === 'string' ? JSON.parse(row.game_state) : row.game_state;
        assert.equal(saved.phase, 'over');
        assert.equal(t.tables.tableOf(a.id), null);
        await assertLedgerMatchesBalances(t.db);
        assert.ok(!room.startsWith('0'));
    });

    test('a counter table ends once every seat has had its turns, ranked by score', async () => {
        const { a, b, room, started, play } = await startedPair(t, 10, joinCounter(false));
        assert.equal(started.table.IsTimerMode, false);
        assert.equal(play.endsAt, null, 'a counter table has no clock of its own');
        const end = next(a.socket, 'end_game', 20000);
        const stops = [autoplay(a, room), autoplay(b, room)];
        const first = await ask(a.socket, 'dice_rolled', { room, pending_dices: '[]' });
        assert.equal(first.status, 1, first.message);
        const ranks = await end;
        stops.forEach((stop) => stop());
        assert.deepEqual(play.turnsTaken, [kCounterTurns, 0, kCounterTurns, 0]);
        const expected = [0, 2]
            .map((seat) => ({ seat, score: rules.scoreOf(play.state.tokens[seat]) }))
            .sort((x, y) => y.score - x.score || x.seat - y.seat)
            .map((e) => e.seat);
        assert.deepEqual(
            ranks.game_data.map((e) => e.player_index),
            expected,
        );
        assert.equal(ranks.game_data[0].amount > 0, true);
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('emoji', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('relayed to the others at the sender\'s own seat, a few at a time', async () => {
        const { a, b, room } = await startedPair(t, 10);
        const toA = [];
        a.socket.on('received_emoji', (payload) => toA.push(payload));
        const shown = next(b.socket, 'received_emoji');
        const forged = String((a.seat + 1) % 4);
        assert.equal((await ask(a.socket, 'send_emoji', { room, position: forged, emoji_index: '4' })).status, 1);
        assert.deepEqual(await shown, { room, position: String(a.seat), emoji_index: '4' });
        for (let i = 1; i < 5; i++) assert.equal((await ask(a.socket, 'send_emoji', { room, position: '0', emoji_index: '1' })).status, 1);
        const flood = await ask(a.socket, 'send_emoji', { room, position: '0', emoji_index: '1' });
        assert.equal(flood.status, 0);
        assert.match(flood.message, /Too many/);
        assert.equal((await ask(b.socket, 'send_emoji', { room, position: '0', emoji_index: '2' })).status, 1, 'the limit is per player');
        t.clock.advance(10000);
        // a's emoji, sent after b's, reaches b (and would have reached a with it), and b's reaches a.
        const fromA = nextWhere(b.socket, 'received_emoji', (p) => p.emoji_index === '3', 30000);
        assert.equal((await ask(a.socket, 'send_emoji', { room, position: '0', emoji_index: '3' })).status, 1);
        await fromA;
        for (const until = Date.now() + 30000; toA.length === 0; ) {
            assert.ok(Date.now() < until, 'b\'s emoji never reached a');
            await new Promise((resolve) => setTimeout(resolve, 5));
        }
        assert.deepEqual(toA, [{ room, position: String(b.seat), emoji_index: '2' }], 'nobody sees their own emoji come back');
    });
});

test('a bot moves like the computer opponent: capture, then leaving base, then the furthest token', () => {
    const board = ({ tokens, pending, seat = 0 }) => {
        const state = rules.newGame({ seatCount: 4, finish: 'ranked', firstSeat: seat });
        tokens.forEach((row, s) => {
            if (row) state.tokens[s] = [...row];
        });
        return { ...state, phase: 'move', pending };
    };
    const cases = [
        // Seat 1's token at its index 1 is ring square 14, seat 0's index 14.
        { name: 'a capture before all else', tokens: [[10, 20, -1, -1], [1, -1, -1, -1]], pending: [4, 6], expected: [0, 4] },
        { name: 'the last capturing pair', tokens: [[10, 8, -1, -1], [1, -1, -1, -1]], pending: [4, 6], expected: [1, 6] },
        { name: 'leaving base before the furthest', tokens: [[30, -1, -1, -1]], pending: [6, 3], expected: [3, 6] },
        { name: 'the last token that may leave', tokens: [[-1, -1, 5, -1]], pending: [1], expected: [3, 1] },
        { name: 'the furthest token with the first value', tokens: [[30, 45, 12, 56]], pending: [3, 5], expected: [1, 3] },
        { name: 'equal tokens: the lower number', tokens: [[12, 30, 30, -1]], pending: [2], expected: [1, 2] },
        { name: 'a first value nobody can use is passed over', tokens: [[53, 54, 56, 56]], pending: [5, 2], expected: [1, 2] },
    ];
    for (const c of cases) {
        const state = board(c);
        const choice = botMove(state);
        assert.deepEqual(choice, c.expected, c.name);
        assert.ok(rules.move(state, ...choice).ok, `${c.name}: the rules take it`);
    }
});

describe('bots', () => {
    const kBotWaitSeconds = 15;
    const kBotPauseMs = 800;
    let t;
    before(async () => {
        t = await startTables({ bots: true, botWaitSeconds: kBotWaitSeconds, botPauseMs: () => kBotPauseMs });
    });
    after(() => t.stop());

    const house = async () => (await t.db.query('SELECT id::text AS id FROM users WHERE is_house')).rows[0].id;

    test('the house account is made once, with its float as one ledger row', async () => {
        const again = await houseAccount(t.db);
        assert.equal(again.id, await house());
        const { rows } = await t.db.query("SELECT reason, amount_paise::text AS paise FROM ledger WHERE user_id = $1 AND reason = 'house_float'", [
            again.id,
        ]);
        assert.deepEqual(rows, [{ reason: 'house_float', paise: String(kHouseFloatPaise) }]);
    });

    test('a lone player gets a bot after the wait; the house pays its fee and takes its prize; it never times out', async () => {
        const fee = 50;
        const p = await t.player();
        const joined = await joinTwo(p, fee);
        assert.equal(joined.status, 1, joined.message);
        const room = joined.table.room;
        p.seat = joined.position;
        const botSeat = 2 - p.seat;
        const houseId = await house();
        const houseBefore = await ledger.balances(t.db, houseId);
        t.clock.advance(kBotWaitSeconds * 1000 - 1);
        assert.equal(t.tables.botsDue(), 0, 'the wait is not over');
        const joinedBot = next(p.socket, 'playerJoin');
        const start = next(p.socket, 'startGame');
        t.clock.advance(1);
        assert.equal(t.tables.botsDue(), 1);
        assert.deepEqual(await joinedBot, { room, position: botSeat, name: `Computer ${botSeat + 1}`, profile: '' });
        const started = await start;
        assert.equal(started.table.users[botSeat].is_active, true);
        const play = t.tables.tableOf(p.id).play;
        const seats = (await t.db.query('SELECT seat, user_id::text AS user_id, bot FROM table_seats WHERE table_id = $1 ORDER BY seat', [play.table.id]))
            .rows;
        assert.deepEqual(seats, [
            { seat: 0, user_id: p.seat === 0 ? p.id : houseId, bot: p.seat !== 0 },
            { seat: 2, user_id: p.seat === 2 ? p.id : houseId, bot: p.seat !== 2 },
        ]);

        // The bot's steps each come a pause after its prompt; its turns have no clock.
        const faults = [];
        const botSteps = [];
        let armedAt = null;
        const arm = play.armTurn.bind(play);
        play.armTurn = () => {
            arm();
            if (play.state.turn !== botSeat) return;
            armedAt = t.clock.now();
            if (play.deadline !== null) faults.push('a bot turn has a clock');
        };
        const step = play.botStep.bind(play);
        play.botStep = () => {
            botSteps.push(t.clock.now() - armedAt);
            step();
        };
        const lives = [];
        p.socket.on('life_deduct', (e) => lives.push(e.position));
        const stop = autoplay(p, room);
        let ended = null;
        next(p.socket, 'end_game', 120000).then((ranks) => (ended = ranks));
        if (play.state.turn === p.seat) {
            assert.equal((await ask(p.socket, 'dice_rolled', { room, pending_dices: '[]' })).status, 1);
        } else {
            armedAt = t.clock.now();
        }
        for (let i = 0; ended === null; i++) {
            assert.ok(i < 20000, 'the game ends');
            t.clock.advance(400);
            t.tables.expireTurns();
            await new Promise((resolve) => setTimeout(resolve, 2));
        }
        stop();
        assert.deepEqual(faults, []);
        assert.deepEqual(lives, [], 'nobody timed out');
        assert.ok(botSteps.length > 10, `the bot played (${botSteps.length} steps)`);
        assert.ok(botSteps.every((ms) => ms >= kBotPauseMs), 'each bot step waits its pause');
        const split = prizeSplit({ players: 2, winners: 1, feeRupees: fee, commissionPercent: kCommissionPercent });
        const botWon = ended.game_data[0].player_index === botSeat;
        assert.equal(String(ended.game_data.find((e) => e.player_index === botSeat).numeric_id), houseId);
        const houseAfter = await ledger.balances(t.db, houseId);
        assert.equal(
            houseAfter.depositPaise + houseAfter.winningsPaise,
            houseBefore.depositPaise + houseBefore.winningsPaise - fee * 100 + (botWon ? split[0].amount * 100 : 0),
        );
        assert.deepEqual(await moneyOf(t.db, play.table.id), {
            feesPaise: 2 * fee * 100,
            prizesPaise: split[0].amount * 100,
            commissionPaise: 2 * fee * 100 - split[0].amount * 100,
        });
        await assertLedgerMatchesBalances(t.db);
        await assertCommissionAccount(t.db);
    });

    test('a table that filled with people or a private room gets no bots', async () => {
        const [a, b, c] = [await t.player(), await t.player(), await t.player()];
        const created = await ask(a.socket, 'createTable', { token: a.token, no_of_players: '2', room_fee: '20' });
        assert.equal(created.status, 1, created.message);
        assert.equal((await ask(a.socket, 'joinTable', { token: a.token, room: created.room, color: '0' })).status, 1);
        const started = next(c.socket, 'startGame');
        assert.equal((await joinTwo(b, 20)).status, 1);
        assert.equal((await joinTwo(c, 20)).status, 1);
        await started;
        t.clock.advance(kBotWaitSeconds * 1000);
        assert.equal(t.tables.botsDue(), 0);
        assert.equal(t.tables.tableOf(a.id).seats.filter(Boolean).length, 1, 'the private room still waits for people');
    });
});

describe('paying a table', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    // The database of `play`, but for its ledger rows of `reason`: writing one fails.
    function failingAt(play, reason) {
        const db = t.db;
        const failing = (tx) => ({
            query: (sql, params) => {
                if (/^\s*INSERT INTO ledger/.test(sql) && params[3] === reason) throw new Error('the power went');
                return tx.query(sql, params);
            },
        });
        play.db = { query: (...args) => db.query(...args), transaction: (fn) => db.transaction((tx) => fn(failing(tx))) };
    }

    // A pair of players at a table of `fee` rupees, and their balances before it took the fees.
    async function pairWithBalances(fee) {
        const pair = await startedPair(t, fee);
        const before = {};
        for (const p of [pair.a, pair.b]) {
            const held = await ledger.balances(t.db, p.id);
            before[p.id] = held.depositPaise + held.winningsPaise + fee * 100;
        }
        return { pair, before };
    }

    test('a finish that breaks off pays nothing; the table stays owed and is paid exactly once later', async () => {
        const fee = 50;
        const prizePaise = prizeSplit({ players: 2, winners: 1, feeRupees: fee, commissionPercent: kCommissionPercent })[0].amount * 100;
        // What pays an owed table: the next start, or tools/owed-tables.js (settleOwedTables).
        const atStartUp = async () => {
            const lines = [];
            const restarted = await openTables({ db: t.db, clock: t.clock, aliveEveryMs: null, log: (line) => lines.push(line) });
            await restarted.close();
            return lines.filter((line) => /owed table \d+ paid/.test(line)).map((line) => /owed table (\d+)/.exec(line)[1]);
        };
        const byTool = () => settleOwedTables(t.db, { nowMs: t.clock.now() });
        const cases = [
            { name: 'at the prize', reason: kPrizeReason, settle: atStartUp },
            { name: 'at the commission, after the prize', reason: kCommissionReason, settle: byTool },
        ];
        for (const c of cases) {
            const { pair, before } = await pairWithBalances(fee);
            const commissionBefore = await assertCommissionAccount(t.db);
            failingAt(pair.play, c.reason);
            const ended = new Promise((resolve) => {
                const onEnd = pair.play.onEnd;
                pair.play.onEnd = (play) => {
                    onEnd(play);
                    resolve();
                };
            });
            const told = next(pair.b.socket, 'end_game');
            // The seat that leaves gives the game to the other, whose prize is then paid.
            assert.equal((await pair.play.leave(pair.a.id, { room: pair.room })).status, 1, c.name);
            await ended;
            assert.equal((await told).game_data[0].amount, prizePaise / 100, `${c.name}: the winner is told the prize`);
            assert.ok(t.lines.some((line) => /paying table .* failed: .*the power went/.test(line)), c.name);
            const id = pair.play.table.id;
            const paidRows = async () =>
                (await t.db.query('SELECT user_id::text AS user_id, reason, amount_paise::int AS amount FROM ledger WHERE ref = $1 AND reason <> $2 ORDER BY id', [id, kFeeReason])).rows;
            assert.deepEqual(await paidRows(), [], `${c.name}: nothing paid`);
            assert.equal(await assertCommissionAccount(t.db), commissionBefore, c.name);
            const state = async () => (await t.db.query('SELECT state FROM game_tables WHERE id = $1', [id])).rows[0].state;
            assert.equal(await state(), 'owed', c.name);

            // The start-up refunds nothing of an owed table, and pays it, once.
            assert.deepEqual(await refundUnstartedTables(t.db), [], `${c.name}: no refund`);
            assert.deepEqual(await c.settle(), [id], c.name);
            assert.deepEqual(await c.settle(), [], `${c.name}: paid once`);
            assert.equal(await state(), 'finished', c.name);
            const paid = await paidRows();
            assert.deepEqual(
                paid.map((r) => [r.user_id, r.reason, r.amount]),
                [
                    [pair.b.id, kPrizeReason, prizePaise],
                    [paid[1].user_id, kCommissionReason, 2 * fee * 100 - prizePaise],
                ],
                c.name,
            );
            assert.equal(await assertCommissionAccount(t.db), commissionBefore + 2 * fee * 100 - prizePaise, c.name);
            const held = await ledger.balances(t.db, pair.b.id);
            assert.equal(held.depositPaise + held.winningsPaise, before[pair.b.id] - fee * 100 + prizePaise, c.name);
            const places = await t.db.query('SELECT seat, place, prize_paise::int AS prize FROM table_seats WHERE table_id = $1 ORDER BY place', [id]);
            assert.deepEqual(places.rows.map((r) => [r.place, r.prize]), [[1, prizePaise], [2, 0]], c.name);
        }
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('the record of a game', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    const kSaveSql = /^\s*UPDATE game_tables SET game_state/;

    // Holds back the writes of the game's row of `play` until release(); counts them, and notes
    // in `order` when each is done.
    function gateWrites(play, order = []) {
        const db = play.db;
        let open;
        const gate = new Promise((resolve) => (open = resolve));
        const gated = { writes: 0, order, release: () => open() };
        play.db = {
            transaction: (fn) => db.transaction(fn),
            query: async (sql, params) => {
                if (!kSaveSql.test(sql)) return db.query(sql, params);
                gated.writes += 1;
                await gate;
                const done = await db.query(sql, params);
                order.push('written');
                return done;
            },
        };
        return gated;
    }

    async function savedRow(play) {
        const row = (
            await t.db.query('SELECT game_state, dice_rolls, turn_deadline_ms FROM game_tables WHERE id = $1', [play.table.id])
        ).rows[0];
        const state = typeof row.game_state === 'string' ? JSON.parse(row.game_state) : row.game_state;
        return { state, rolls: Number(row.dice_rolls), deadline: row.turn_deadline_ms === null ? null : Number(row.turn_deadline_ms) };
    }

    const settled = () => new Promise((resolve) => setImmediate(resolve));

    test('a burst of steps taken while a write is out is written once, as the last of them', async () => {
        const { play } = await startedPair(t, 10);
        await play.writes;
        const gated = gateWrites(play);
        const kSteps = 12;
        const answers = [];
        const step = () => {
            const seat = play.state.turn;
            answers.push(play.state.phase === 'roll' ? play.rollAt(seat) : play.moveAt(seat, ...botMove(play.state)));
        };
        step();
        await settled();
        assert.equal(gated.writes, 1, 'the first step is being written');
        for (let i = 1; i < kSteps; i++) step();
        await settled();
        assert.equal(gated.writes, 1, 'the later steps wait for it');
        gated.release();
        assert.ok((await Promise.all(answers)).every((answer) => answer.status === 1));
        await settled();
        await play.writes;
        assert.equal(gated.writes, 2, `${kSteps} steps, and their prompt, in two writes`);
        assert.deepEqual(await savedRow(play), { state: play.state, rolls: play.rolls, deadline: play.deadline });
        assert.ok(play.deadline > t.clock.now(), 'the turn that follows has its clock, written with the step');
    });

    test('a step, and what follows it, go out only once the database holds the step', async () => {
        const pair = await startedPair(t, 10);
        const { play } = pair;
        await play.writes;
        const mover = play.state.turn === pair.a.seat ? pair.a : pair.b;
        const order = [];
        const push = play.push;
        play.push = (ids, event, payload) => {
            order.push(event);
            push(ids, event, payload);
        };
        const gated = gateWrites(play, order);
        let answered = false;
        const answer = ask(mover.socket, 'dice_rolled', { room: pair.room, pending_dices: '[]' }).then((a) => {
            answered = true;
            return a;
        });
        while (gated.writes === 0) await new Promise((resolve) => setTimeout(resolve, 1));
        for (let i = 0; i < 5; i++) await settled();
        // A crash now would take the roll back: nobody may have heard of it.
        assert.deepEqual(order, [], 'nobody hears of the roll before it is written');
        assert.equal(answered, false, 'the roller waits for the write');
        const rolledState = play.state;
        gated.release();
        assert.equal((await answer).status, 1);
        await settled();
        await play.writes;
        assert.deepEqual(order.slice(0, 2), ['written', 'dice_rolled'], 'the others hear of the roll once it is written');
        assert.ok(['make_move', 'make_diceroll'].includes(order[2]), `then the prompt: ${order.join(', ')}`);
        assert.equal(order.length, 3);
        assert.equal(gated.writes, 1, 'the prompt does not write again');
        assert.equal(play.state, rolledState);
        assert.deepEqual(await savedRow(play), { state: play.state, rolls: play.rolls, deadline: play.deadline });
    });
});
