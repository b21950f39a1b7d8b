'use strict';
// Accounts made straight in a test's database, with a deposit (the welcome row) and winnings
// (a prize row) in paise, so that a test starts from known balances.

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

module.exports = { fundedUser };
