'use strict';
// Start-up repair of entry fees: a fee belongs to a table that finished. A game lives in the
// server's memory, so a table that a stopped server left unfinished (a crash right after the
// fees were taken, or in the middle of the game) cannot go on: its fees, like those of a table
// that is missing or was written half, go back to the balance they came from, and the table is
// marked aborted. Safe to run again: only what is still owed is refunded. Run only at start-up,
// before this server opens any table.

const ledger = require('../db/ledger');

const kFeeReason = 'table_fee';
const kRefundReason = 'table_refund';
// Any fixed number: two servers starting on one database do not refund twice.
const kRecoveryLock = 7342002;

// Refunds what unfinished tables still hold; returns [{ userId, balance, ref, amountPaise }].
async function refundUnstartedTables(db) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kRecoveryLock]);
        const owed = await tx.query(
            `SELECT l.user_id::text AS user_id, l.balance, l.ref, SUM(l.amount_paise)::text AS net
               FROM ledger l
              WHERE l.reason IN ($1, $2)
                AND NOT EXISTS (SELECT 1 FROM game_tables t
                                 WHERE t.id::text = l.ref AND t.state IN ('finished', 'disposed'))
              GROUP BY l.user_id, l.balance, l.ref
             HAVING SUM(l.amount_paise) < 0
              ORDER BY l.ref, l.user_id, l.balance`,
            [kFeeReason, kRefundReason],
        );
        const refunds = [];
        for (const row of owed.rows) {
            const amountPaise = -Number(row.net);
            await ledger.credit(tx, {
                userId: row.user_id,
                balance: row.balance,
                amountPaise,
                reason: kRefundReason,
                ref: row.ref,
            });
            refunds.push({ userId: row.user_id, balance: row.balance, ref: row.ref, amountPaise });
        }
        await tx.query(
            `UPDATE game_tables SET state = 'aborted', turn_deadline_ms = NULL WHERE state IN ('charged', 'started')`,
        );
        return refunds;
    });
}

module.exports = { refundUnstartedTables, kFeeReason, kRefundReason };
