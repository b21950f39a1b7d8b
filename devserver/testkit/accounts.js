'use strict';
// Accounts made straight in a test's database, with a deposit (the welcome row) and winnings
// (a prize row) in paise, so that a test starts from known balances; and the check that every
// balance still equals the sum of its ledger rows.

const assert = require('node:assert/strict');

const accounts = require('../lib/db/accounts');
const ledger = require('../lib/db/ledger');

let nextMobile = 9400000000;

async function fundedUser(db, { depositPaise = 0, winningsPaise = 0 } = {}) {
    return db.transaction(async (tx) => {
        const user = await accounts.createUser(tx, { mobile: String(nextMobile++), demoBalancePaise: depositPaise });
        if (winningsPaise > 0) {
            await ledger.credit(tx, {
                userId: user.id,
                balance: 'winnings',
                amountPaise: winningsPaise,
                reason: 'prize',
                ref: 'setup',
            });
        }
        return user;
    });
}

// Every user's balances against the sums of their ledger rows; fails when there is no user.
async function assertLedgerMatchesBalances(db) {
    const { rows } = await db.query(
        `SELECT b.user_id::text AS user_id, b.deposit_paise, b.winnings_paise,
             (SELECT COALESCE(sum(amount_paise), 0) FROM ledger l WHERE l.user_id = b.user_id AND l.balance = 'deposit') AS deposit_sum,
             (SELECT COALESCE(sum(amount_paise), 0) FROM ledger l WHERE l.user_id = b.user_id AND l.balance = 'winnings') AS winnings_sum
         FROM balances b`,
    );
    assert.ok(rows.length > 0, 'no balances to check');
    for (const row of rows) {
        assert.equal(Number(row.deposit_sum), Number(row.deposit_paise), `deposit of user ${row.user_id}`);
        assert.equal(Number(row.winnings_sum), Number(row.winnings_paise), `winnings of user ${row.user_id}`);
    }
}

module.exports = { fundedUser, assertLedgerMatchesBalances };
