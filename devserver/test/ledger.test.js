'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const ledger = require('../lib/db/ledger');
const { assertLedgerMatchesBalances, fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');

function newUser(db, depositPaise = 0, winningsPaise = 0) {
    return fundedUser(db, { depositPaise, winningsPaise });
}

describe('ledger', () => {
    let store;
    let db;
    before(async () => {
        store = await openTestDatabase();
        db = store.db;
    });
    after(() => store.close());

    test('50 concurrent debits of one account: exactly the affordable ones pass, nothing goes negative', async () => {
        // 700 + 300 paise held, 50 fees of 30: 33 can be paid, 10 paise stay.
        const user = await newUser(db, 700, 300);
        const results = await Promise.allSettled(
            Array.from({ length: 50 }, (_, i) =>
                db.transaction((tx) =>
                    ledger.debit(tx, { userId: user.id, amountPaise: 30, reason: 'entry_fee', ref: `table-${i}` }),
                ),
            ),
        );
        const passed = results.filter((r) => r.status === 'fulfilled');
        const refused = results.filter((r) => r.status === 'rejected');
        assert.equal(passed.length, 33);
        for (const r of refused) assert.ok(r.reason instanceof ledger.InsufficientFunds, String(r.reason));
        assert.deepEqual(await ledger.balances(db, user.id), { depositPaise: 0, winningsPaise: 10 });
        const fees = await db.query(
            "SELECT count(DISTINCT ref) AS n FROM ledger WHERE user_id = $1 AND reason = 'entry_fee'",
            [user.id],
        );
        assert.equal(Number(fees.rows[0].n), 33);
        await assertLedgerMatchesBalances(db);
    });

    test('a fee comes from deposit first, then winnings', async () => {
        const cases = [
            { name: 'deposit covers it', deposit: 500, winnings: 500, fee: 200, taken: [200, 0], left: [300, 500] },
            { name: 'split', deposit: 150, winnings: 500, fee: 200, taken: [150, 50], left: [0, 450] },
            { name: 'winnings only', deposit: 0, winnings: 500, fee: 500, taken: [0, 500], left: [0, 0] },
        ];
        for (const c of cases) {
            const user = await newUser(db, c.deposit, c.winnings);
            const taken = await db.transaction((tx) =>
                ledger.debit(tx, { userId: user.id, amountPaise: c.fee, reason: 'entry_fee' }),
            );
            assert.deepEqual(taken, { depositPaise: c.taken[0], winningsPaise: c.taken[1] }, c.name);
            assert.deepEqual(
                await ledger.balances(db, user.id),
                { depositPaise: c.left[0], winningsPaise: c.left[1] },
                c.name,
            );
        }
        const poor = await newUser(db, 100, 99);
        await assert.rejects(
            db.transaction((tx) => ledger.debit(tx, { userId: poor.id, amountPaise: 200, reason: 'entry_fee' })),
            ledger.InsufficientFunds,
        );
        assert.deepEqual(await ledger.balances(db, poor.id), { depositPaise: 100, winningsPaise: 99 }, 'nothing taken');
    });

    test('after concurrent random fees and prizes every balance is the sum of its ledger rows', async () => {
        const users = [];
        for (let i = 0; i < 6; i++) users.push(await newUser(db, 1000 + i * 500, i * 100));
        let seed = 12345;
        const random = (n) => {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return seed % n;
        };
        const work = [];
        for (let i = 0; i < 300; i++) {
            const user = users[random(users.length)];
            const amount = 1 + random(800);
            const kind = random(3);
            work.push(
                db
                    .transaction(async (tx) => {
                        if (kind === 0)
                            return ledger.debit(tx, {
                                userId: user.id,
                                amountPaise: amount,
                                reason: 'entry_fee',
                                ref: `g${i}`,
                            });
                        if (kind === 1) {
                            return ledger.credit(tx, {
                                userId: user.id,
                                balance: 'winnings',
                                amountPaise: amount,
                                reason: 'prize',
                                ref: `g${i}`,
                            });
                        }
                        // A refund and a second fee in one transaction: both or neither.
                        await ledger.credit(tx, {
                            userId: user.id,
                            balance: 'deposit',
                            amountPaise: amount,
                            reason: 'refund',
                            ref: `g${i}`,
                        });
                        return ledger.debit(tx, {
                            userId: user.id,
                            amountPaise: 2 * amount,
                            reason: 'entry_fee',
                            ref: `g${i}`,
                        });
                    })
                    .catch((err) => {
                        if (!(err instanceof ledger.InsufficientFunds)) throw err;
                    }),
            );
        }
        await Promise.all(work);
        await assertLedgerMatchesBalances(db);
    });

    test('the database refuses a negative balance, whatever the code does', async () => {
        const user = await newUser(db, 100);
        for (const column of ['deposit_paise', 'winnings_paise']) {
            await assert.rejects(
                db.query(`UPDATE balances SET ${column} = -1 WHERE user_id = $1`, [user.id]),
                (err) => err.code === '23514',
            );
        }
        await assert.rejects(
            db.transaction((tx) =>
                ledger.post(tx, { userId: user.id, balance: 'deposit', amountPaise: -101, reason: 'adjust' }),
            ),
            ledger.InsufficientFunds,
        );
        assert.deepEqual(await ledger.balances(db, user.id), { depositPaise: 100, winningsPaise: 0 });
        const rows = await db.query('SELECT count(*) AS n FROM ledger WHERE user_id = $1', [user.id]);
        assert.equal(Number(rows.rows[0].n), 1, 'the refused change left no row');
    });

    test('malformed entries are refused before anything is written', async () => {
        const user = await newUser(db, 100);
        const cases = [
            { name: 'fractional paise', entry: { amountPaise: 1.5 } },
            { name: 'zero', entry: { amountPaise: 0 } },
            { name: 'amount as text', entry: { amountPaise: '100' } },
            { name: 'unknown balance', entry: { balance: 'bonus' } },
            { name: 'no reason', entry: { reason: '' } },
            { name: 'bad user id', entry: { userId: '1; DROP TABLE users' } },
        ];
        for (const c of cases) {
            const entry = { userId: user.id, balance: 'deposit', amountPaise: 5, reason: 'adjust', ...c.entry };
            await assert.rejects(
                db.transaction((tx) => ledger.post(tx, entry)),
                TypeError,
                c.name,
            );
        }
        assert.deepEqual(await ledger.balances(db, user.id), { depositPaise: 100, winningsPaise: 0 });
    });
});
