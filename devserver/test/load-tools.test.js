'use strict';
// The load and soak tools' own logic: the bots' choice of move and the end-of-run money check.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const ledger = require('../lib/db/ledger');
const { commissionAccount } = require('../lib/game/tables');
const { fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');
const { auditMoney } = require('../tools/lib/audit');
const { Bot, Recorder, chooseMove } = require('../tools/lib/bot');

const kHome = 56;
const kEmpty = [-1, -1, -1, -1];

describe('bot move choice', () => {
    // Seat 0 plays; seat 1's index j is ring square 13 + j, seat 0's index i is square i.
    const cases = [
        {
            name: 'of two captures the last found wins, before leaving base',
            tokens: [[-1, 10, 14, -1], [3, 4, -1, -1], kEmpty, kEmpty],
            values: [6, 3],
            expected: { token: 2, value: 3 },
        },
        {
            name: 'without a capture a token leaves base',
            tokens: [[-1, 20, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [6],
            expected: { token: 0, value: 6 },
        },
        {
            name: 'of two tokens in base the last leaves',
            tokens: [[-1, -1, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [6],
            expected: { token: 1, value: 6 },
        },
        {
            name: 'otherwise the furthest token moves',
            tokens: [[10, 30, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [4],
            expected: { token: 1, value: 4 },
        },
        {
            name: 'among equals the lowest token number moves',
            tokens: [[20, 20, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [4],
            expected: { token: 0, value: 4 },
        },
        {
            name: 'a lone token on a star square is no capture',
            tokens: [[5, 30, kHome, kHome], [47, -1, -1, -1], kEmpty, kEmpty],
            values: [3],
            expected: { token: 1, value: 3 },
        },
        {
            name: 'two tokens of one seat on a square are no capture',
            tokens: [[12, 30, kHome, kHome], [3, 3, -1, -1], kEmpty, kEmpty],
            values: [4],
            expected: { token: 1, value: 4 },
        },
        {
            name: 'a first value nobody can use gives way to the next',
            tokens: [[53, kHome, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [5, 3],
            expected: { token: 0, value: 3 },
        },
        {
            name: 'nothing usable',
            tokens: [kEmpty, kEmpty, kEmpty, kEmpty],
            values: [3],
            expected: null,
        },
    ];
    for (const c of cases) {
        test(c.name, () => assert.deepEqual(chooseMove(c.tokens, 0, c.values), c.expected));
    }
});

// A socket whose acknowledgements the test releases by hand, after pushing events of its own.
class HeldSocket {
    constructor() {
        this.handlers = new Map();
        this.sent = [];
        this.held = [];
    }
    on(event, handle) {
        this.handlers.set(event, handle);
    }
    push(event, payload) {
        this.handlers.get(event)?.(payload);
    }
    timeout() {
        return this;
    }
    emitWithAck(event, payload) {
        this.sent.push({ event, payload });
        return new Promise((resolve) => this.held.push(resolve));
    }
    disconnect() {}
}

describe('bot', () => {
    test('the start and first prompt of a table that arrive before the seat answer are played', async () => {
        const socket = new HeldSocket();
        const bot = new Bot({
            socket,
            token: 't',
            userId: '7',
            table: { players: 4, winners: 1, fee: 10 },
            pace: { minMs: 0, maxMs: 0 },
            recorder: new Recorder(),
        });
        const sat = bot.sit();
        const room = '1234567';
        socket.push('startGame', { room, dice_hash: 'ab' });
        socket.push('make_diceroll', { room, position: 2, dices_rolled: [], dice: 0, tokens: [] });
        socket.held.shift()({ status: 1, table: { room }, position: 2 });
        assert.equal(await sat, true);
        assert.equal(bot.diceHash, 'ab');
        await new Promise((resolve) => setTimeout(resolve, 5));
        assert.deepEqual(socket.sent[1], { event: 'dice_rolled', payload: { room } });
        bot.stop();
    });
});

describe('money audit', () => {
    let store;
    let db;
    const kFeePaise = 1000;
    // Four players at 40 rupees: 36 rupees of prize with a commission of 10 percent.
    const kPrizePaise = 3600;
    before(async () => {
        store = await openTestDatabase();
        db = store.db;
        const users = [];
        for (let i = 0; i < 4; i++) users.push(await fundedUser(db, { depositPaise: 5000 }));
        const commission = await commissionAccount(db);
        await db.transaction(async (tx) => {
            const written = await tx.query(
                `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms)
                 VALUES ('1234567', 'public', $1, 4, 1, 'finished', 0) RETURNING id::text AS id`,
                [kFeePaise],
            );
            const ref = written.rows[0].id;
            for (const [seat, user] of users.entries()) {
                await tx.query('INSERT INTO table_seats (table_id, seat, user_id) VALUES ($1, $2, $3)', [
                    ref,
                    seat,
                    user.id,
                ]);
                await ledger.debit(tx, { userId: user.id, amountPaise: kFeePaise, reason: 'table_fee', ref });
            }
            await ledger.credit(tx, {
                userId: users[0].id,
                balance: 'winnings',
                amountPaise: kPrizePaise,
                reason: 'table_prize',
                ref,
            });
            await ledger.credit(tx, {
                userId: commission.id,
                balance: 'winnings',
                amountPaise: 4 * kFeePaise - kPrizePaise,
                reason: 'commission',
                ref,
            });
        });
    });
    after(() => store.close());

    test('a finished table leaves its commission in the commission account and nothing else amiss', async () => {
        const audit = await auditMoney(db, { commissionPercent: 10 });
        assert.deepEqual(audit.problems, []);
        assert.equal(audit.figures.commissionPaise, 4 * kFeePaise - kPrizePaise);
        assert.equal(audit.figures.balancesPaise, 4 * 5000);
        assert.equal(audit.figures.paidInPaise, 4 * 5000);
    });

    // Each fault is made in a transaction that is rolled back afterwards.
    const faults = [
        {
            name: 'a table left running',
            sql: `UPDATE game_tables SET state = 'started'`,
            problem: /left in state 'started'/,
        },
        {
            name: 'a balance changed without its ledger row',
            sql: `UPDATE balances SET deposit_paise = deposit_paise + 1
                   WHERE user_id = (SELECT min(user_id) FROM balances)`,
            problem: /balances .* ledger sums/,
        },
        {
            name: 'a prize paid twice',
            sql: `INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
                  SELECT user_id, balance, amount_paise, reason, ref FROM ledger WHERE reason = 'table_prize'`,
            problem: /prizes 7200 paise, 3600 owed/,
        },
        {
            name: 'money from an unknown source',
            sql: `INSERT INTO ledger (user_id, balance, amount_paise, reason)
                  SELECT min(id), 'deposit', 5, 'gift' FROM users`,
            problem: /unknown reason 'gift'/,
        },
        {
            name: 'a commission left off the books',
            sql: `WITH gone AS (DELETE FROM ledger WHERE reason = 'commission' RETURNING user_id, amount_paise)
                  UPDATE balances b SET winnings_paise = b.winnings_paise - gone.amount_paise
                    FROM gone WHERE b.user_id = gone.user_id`,
            problem: /fees 4000 paise, prizes 3600 and commission 0 in 0 row/,
        },
        {
            name: 'a commission booked twice',
            sql: `WITH twice AS (INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
                                 SELECT user_id, balance, amount_paise, reason, ref FROM ledger
                                  WHERE reason = 'commission' RETURNING user_id, amount_paise)
                  UPDATE balances b SET winnings_paise = b.winnings_paise + twice.amount_paise
                    FROM twice WHERE b.user_id = twice.user_id`,
            problem: /commission 800 in 2 row/,
        },
        {
            name: 'money in the commission account that is not commission',
            sql: `WITH paid AS (INSERT INTO ledger (user_id, balance, amount_paise, reason)
                                SELECT id, 'deposit', 5, 'welcome' FROM users WHERE is_commission
                                RETURNING user_id, amount_paise)
                  UPDATE balances b SET deposit_paise = b.deposit_paise + paid.amount_paise
                    FROM paid WHERE b.user_id = paid.user_id`,
            problem: /commission account \d+: holds 405 paise, 400 booked/,
        },
        {
            name: 'a commission other than the one paid out',
            commissionPercent: 20,
            problem: /3600 paise, 3200 owed/,
        },
    ];
    class Rollback extends Error {}
    for (const f of faults) {
        test(`finds ${f.name}`, async () => {
            let audit;
            await assert.rejects(
                db.transaction(async (tx) => {
                    if (f.sql) await tx.query(f.sql);
                    audit = await auditMoney(tx, { commissionPercent: f.commissionPercent ?? 10 });
                    throw new Rollback();
                }),
                Rollback,
            );
            assert.equal(audit.ok, false);
            assert.ok(
                audit.problems.some((p) => f.problem.test(p)),
                `problems: ${audit.problems.join('; ')}`,
            );
        });
    }
});
