'use strict';
// The only path for money. A user has two balances, "deposit" (money paid in; the record's
// "main_wallet") and "winnings" (prizes; "win_wallet"), in integer paise. Every change is a
// ledger row written in the caller's transaction together with the balance update, so a
// balance is always the sum of its rows; the database refuses a negative balance.

const kBalances = { deposit: 'deposit_paise', winnings: 'winnings_paise' };
const kMaxReasonLength = 64;
const kMaxRefLength = 200;
// PostgreSQL's code for a violated CHECK constraint.
const kCheckViolation = '23514';

// A debit larger than what the balances hold. Thrown before anything is written, so the
// caller's transaction is still usable.
class InsufficientFunds extends Error {
    constructor(userId, neededPaise, heldPaise) {
        super(`user ${userId} holds ${heldPaise} paise, ${neededPaise} needed`);
        this.userId = userId;
        this.neededPaise = neededPaise;
        this.heldPaise = heldPaise;
    }
}

function checkEntry({ userId, balance, amountPaise, reason, ref = '' }) {
    if (!/^[1-9][0-9]{0,18}$/.test(String(userId))) throw new TypeError(`bad user id ${userId}`);
    if (!Object.prototype.hasOwnProperty.call(kBalances, balance)) throw new TypeError(`unknown balance ${balance}`);
    if (!Number.isSafeInteger(amountPaise) || amountPaise === 0) {
        throw new TypeError(`amount must be a non-zero whole number of paise, got ${amountPaise}`);
    }
    if (typeof reason !== 'string' || reason === '' || reason.length > kMaxReasonLength) {
        throw new TypeError(`bad ledger reason ${reason}`);
    }
    if (typeof ref !== 'string' || ref.length > kMaxRefLength) throw new TypeError('bad ledger reference');
}

// The empty balances of a new user; part of the transaction that creates the account.
async function openAccount(tx, userId) {
    await tx.query('INSERT INTO balances (user_id) VALUES ($1)', [String(userId)]);
}

// Adds a signed amount to one balance and records it. A change that would make the balance
// negative fails on the database's constraint with InsufficientFunds; on PostgreSQL that
// failure ends the transaction, so callers that may overdraw use debit(), which checks first.
async function post(tx, entry) {
    checkEntry(entry);
    const { userId, balance, amountPaise, reason, ref = '' } = entry;
    const column = kBalances[balance];
    let updated;
    try {
        updated = await tx.query(
            `UPDATE balances SET ${column} = ${column} + $2 WHERE user_id = $1 RETURNING ${column} AS paise`,
            [String(userId), amountPaise],
        );
    } catch (err) {
        if (err && err.code === kCheckViolation) throw new InsufficientFunds(String(userId), -amountPaise, null);
        throw err;
    }
    if (updated.rows.length === 0) throw new Error(`user ${userId} has no balances`);
    await tx.query('INSERT INTO ledger (user_id, balance, amount_paise, reason, ref) VALUES ($1, $2, $3, $4, $5)', [
        String(userId),
        balance,
        amountPaise,
        reason,
        ref,
    ]);
    return Number(updated.rows[0].paise);
}

// Takes a fee: from the deposit balance first, the rest from winnings, so that the money a
// player may withdraw (winnings) is spent last. The row is locked first, so concurrent debits
// of one user queue and each sees the balance the previous one left. Returns what was taken
// from each balance; throws InsufficientFunds (nothing written) when both together fall short.
async function debit(tx, { userId, amountPaise, reason, ref = '' }) {
    if (!Number.isSafeInteger(amountPaise) || amountPaise <= 0) throw new TypeError(`bad debit ${amountPaise}`);
    const held = await tx.query('SELECT deposit_paise, winnings_paise FROM balances WHERE user_id = $1 FOR UPDATE', [
        String(userId),
    ]);
    if (held.rows.length === 0) throw new Error(`user ${userId} has no balances`);
    const deposit = Number(held.rows[0].deposit_paise);
    const winnings = Number(held.rows[0].winnings_paise);
    if (deposit + winnings < amountPaise) throw new InsufficientFunds(String(userId), amountPaise, deposit + winnings);
    const fromDeposit = Math.min(deposit, amountPaise);
    const fromWinnings = amountPaise - fromDeposit;
    if (fromDeposit > 0) await post(tx, { userId, balance: 'deposit', amountPaise: -fromDeposit, reason, ref });
    if (fromWinnings > 0) await post(tx, { userId, balance: 'winnings', amountPaise: -fromWinnings, reason, ref });
    return { depositPaise: fromDeposit, winningsPaise: fromWinnings };
}

// A positive amount into one balance (a prize into winnings, a payment into deposit).
async function credit(tx, { userId, balance, amountPaise, reason, ref = '' }) {
    if (!Number.isSafeInteger(amountPaise) || amountPaise <= 0) throw new TypeError(`bad credit ${amountPaise}`);
    return post(tx, { userId, balance, amountPaise, reason, ref });
}

async function balances(db, userId) {
    const held = await db.query('SELECT deposit_paise, winnings_paise FROM balances WHERE user_id = $1', [
        String(userId),
    ]);
    if (held.rows.length === 0) return { depositPaise: 0, winningsPaise: 0 };
    return { depositPaise: Number(held.rows[0].deposit_paise), winningsPaise: Number(held.rows[0].winnings_paise) };
}

module.exports = { post, debit, credit, balances, openAccount, InsufficientFunds };
